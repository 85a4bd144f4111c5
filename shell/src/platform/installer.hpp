#pragma once

#include "updates/installer_kind.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovra::platform {

// The kind of installer this platform's releases ship.
updates::InstallerKind installer_kind();

// Writes `installer` into a fresh folder that only this user may open and starts it detached
// (its own session, no terminal, standard streams inherited) with `args`. `temp_root` overrides
// the system's temporary folder (tests). The error is the system's reason.
std::expected<std::filesystem::path, std::string>
start_installer(std::span<const std::byte> installer, std::span<const std::string> args,
                std::optional<std::filesystem::path> temp_root = {});

// Starts `program` detached with `args`, as start_installer does.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                std::span<const std::string> args);

// The running executable, for starting the shell again.
std::optional<std::filesystem::path> executable_path();

} // namespace tovra::platform
