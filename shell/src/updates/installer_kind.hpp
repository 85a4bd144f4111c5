#pragma once

#include "platform/install_kind.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::updates {

// The platform layer tells which of these applies; the updater decides what follows from it.
using platform::InstallerKind;
using platform::InstallKind;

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
