#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::updates {

// How a build's installer is published and started for an unattended update.
enum class InstallerKind {
    nsis,     // Windows: setup program in passive mode
    makeself, // Linux: self-extracting user installer from scripts/package.sh
};

// How the running copy of Tovra was installed, which decides who installs its updates.
enum class InstallKind {
    system_package, // by the system's package manager: updates come through it, never from here
    user_installer, // by the user installer under the home folder: the updater replaces it
    build_folder,   // run from where it was built: an update installs the user's own copy
};

// "system", "user" or "build", as the page receives it.
std::string_view install_kind_name(InstallKind kind);

// The manifest's platform keys for this kind of installer, most specific first.
std::vector<std::string> manifest_targets(InstallerKind kind);

// The file name a release's installer of this kind is published and signed under. The signature's
// trusted comment names it, which ties the signed file to the version the manifest offers.
std::string installer_file_name(InstallerKind kind, std::string_view version);

// What the user installer needs to put things right when an update fails after the shell has
// gone: where to leave the reason, which shell to start again, and the downloaded file to remove.
// Empty parts are left out.
struct HandOver {
    std::string report;
    std::string previous;
    std::string downloaded;
};

// The installer's arguments: ask nothing, replace the running installation, then start the
// application again with the shell's own arguments.
std::vector<std::string> installer_arguments(InstallerKind kind,
                                             std::span<const std::string> shell_args,
                                             const HandOver& hand_over = {});

} // namespace tovra::updates
