#pragma once

#include <span>
#include <string>
#include <vector>

namespace tovra::updates {

// How a build's installer is published and started for an unattended update.
enum class InstallerKind {
    nsis,     // Windows: setup program in passive mode
    makeself, // Linux: self-extracting user installer from scripts/package.sh
};

// The manifest's platform keys for this kind of installer, most specific first.
std::vector<std::string> manifest_targets(InstallerKind kind);

// The installer's arguments: ask nothing, replace the running installation, then start the
// application again with the shell's own arguments.
std::vector<std::string> installer_arguments(InstallerKind kind,
                                             std::span<const std::string> shell_args);

} // namespace tovra::updates
