/*
 * Maps the platform's install and installer kinds to the strings the updater needs: the page's
 * name for an install kind, the manifest platform keys to try, the published installer file name
 * and the installer's command line. Each function switches over its enum, with a fallback after
 * the switch for a value outside the listed ones.
 */
#include "updates/installer_kind.hpp"

namespace tovra::updates {

std::string_view install_kind_name(InstallKind kind) {
    switch (kind) {
    case InstallKind::system_package:
        return "system";
    case InstallKind::user_installer:
        return "user";
    case InstallKind::build_folder:
        return "build";
    }
    // Reached only for a value outside the listed enumerators, which is named like a build folder.
    return "build";
}

std::vector<std::string> manifest_targets(InstallerKind kind) {
    switch (kind) {
    case InstallerKind::nsis:
        return {"windows-x86_64-nsis", "windows-x86_64"};
    case InstallerKind::makeself:
        return {"linux-x86_64-run", "linux-x86_64"};
    }
    // An unlisted installer kind has no targets, so no manifest entry can match it.
    return {};
}

std::string installer_file_name(InstallerKind kind, std::string_view version) {
    switch (kind) {
    case InstallerKind::nsis:
        return "tovra-" + std::string(version) + "-windows-x86_64-setup.exe";
    case InstallerKind::makeself:
        return "tovra-" + std::string(version) + "-linux-x86_64.run";
    }
    return {};
}

std::vector<std::string> installer_arguments(InstallerKind kind,
                                             std::span<const std::string> shell_args,
                                             const HandOver& hand_over) {
    std::vector<std::string> args;
    switch (kind) {
    case InstallerKind::nsis:
        args = {"/P", "/UPDATE", "/R", "/ARGS"};
        break;
    case InstallerKind::makeself:
        // The archive hands what follows "--" to its set-up script.
        args = {"--", "--passive", "--update", "--restart"};
        // Each hand-over part becomes an option and value pair, skipped when empty. With only
        // report set, this adds "--report <path>".
        for (const auto& [option, value] : {std::pair{"--report", &hand_over.report},
                                            std::pair{"--previous", &hand_over.previous},
                                            std::pair{"--downloaded", &hand_over.downloaded}}) {
            if (!value->empty()) {
                args.push_back(option);
                args.push_back(*value);
            }
        }
        args.push_back("--args");
        break;
    }
    // The shell's own arguments go last, after "/ARGS" or "--args".
    args.insert(args.end(), shell_args.begin(), shell_args.end());
    return args;
}

} // namespace tovra::updates
