#pragma once

namespace tovra::platform {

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

} // namespace tovra::platform
