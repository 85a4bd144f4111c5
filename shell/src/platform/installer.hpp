#pragma once

#include "platform/install_kind.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovra::platform {

// The kind of installer this platform's releases ship.
InstallerKind installer_kind();

// How the executable at `exe` was installed, for a user whose home folder is `home`: under a
// system prefix (/usr, /opt) by the package manager; as the user installer's copy
// (<home>/.local/lib/<app id>/tovra with its list of installed files beside it); otherwise
// from a build folder.
InstallKind install_kind_of(const std::filesystem::path& exe, const std::filesystem::path& home);
// The running shell's install kind.
InstallKind install_kind();

// Where downloaded installers may go, in order of preference: a folder of the app under the
// user's cache folder, then under the user's runtime folder. None of them need exist yet.
std::vector<std::filesystem::path> update_download_roots();
// Where an update that failed after the shell had gone leaves its reason for the next start.
std::optional<std::filesystem::path> update_failure_note();

// Makes `folder` (and its parents) if needed and checks that it is a real folder of this user
// that nobody else may open, tightening it to 0700 when it is ours. The error is the reason.
std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder);
// False when files in `folder` cannot be started as programs (a noexec mount).
bool allows_programs(const std::filesystem::path& folder);

// Starts the verified installer at `file` (in a private folder) detached (its own session, no
// terminal, standard streams inherited) with `args`, after making it executable for this user
// alone. The error is the system's reason.
std::expected<void, std::string> start_installer(const std::filesystem::path& file,
                                                 std::span<const std::string> args);

// Starts `program` detached with `args`, as start_installer does.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                std::span<const std::string> args);

// The running executable, for starting the shell again.
std::optional<std::filesystem::path> executable_path();

} // namespace tovra::platform
