#include "updates/installer_kind.hpp"

namespace tovra::updates {

std::vector<std::string> manifest_targets(InstallerKind kind) {
    switch (kind) {
    case InstallerKind::nsis:
        return {"windows-x86_64-nsis", "windows-x86_64"};
    case InstallerKind::makeself:
        return {"linux-x86_64-run", "linux-x86_64"};
    }
    return {};
}

std::vector<std::string> installer_arguments(InstallerKind kind,
                                             std::span<const std::string> shell_args) {
    std::vector<std::string> args;
    switch (kind) {
    case InstallerKind::nsis:
        args = {"/P", "/UPDATE", "/R", "/ARGS"};
        break;
    case InstallerKind::makeself:
        // The archive hands what follows "--" to its set-up script.
        args = {"--", "--passive", "--update", "--restart", "--args"};
        break;
    }
    args.insert(args.end(), shell_args.begin(), shell_args.end());
    return args;
}

} // namespace tovra::updates
