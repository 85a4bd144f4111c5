#pragma once

#include <filesystem>
#include <optional>

namespace tovra::platform {

// Folder of the running executable (/proc/self/exe on Linux).
std::optional<std::filesystem::path> executable_dir();

// The user's roaming settings folder ($XDG_CONFIG_HOME, default ~/.config).
std::optional<std::filesystem::path> user_config_dir();
// The user's local data folder ($XDG_DATA_HOME, default ~/.local/share).
std::optional<std::filesystem::path> user_data_dir();
// The user's cache folder ($XDG_CACHE_HOME, default ~/.cache).
std::optional<std::filesystem::path> user_cache_dir();

} // namespace tovra::platform
