#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tovra::supervisor {

// Where the core may be installed, in the order they are tried:
//   <resource folder>/core/korun-server               (skipped when the resource folder is unknown)
//   <shell folder>/korun-server
//   <shell folder>/binaries/korun-server-x86_64-unknown-linux-gnu
//   binaries/korun-server-x86_64-unknown-linux-gnu    (the working folder: development layout)
// On Windows the names are "korun-server.exe" and "korun-server-x86_64-pc-windows-msvc.exe".
std::vector<std::filesystem::path>
core_candidates(const std::filesystem::path& shell_dir,
                const std::optional<std::filesystem::path>& resource_dir);

// The first candidate that exists (a file or a folder of that name counts), made absolute.
std::optional<std::filesystem::path>
find_core(const std::filesystem::path& shell_dir,
          const std::optional<std::filesystem::path>& resource_dir);

} // namespace tovra::supervisor
