#pragma once

#include <filesystem>
#include <optional>

namespace tovra::platform {

// Folder of the running executable (/proc/self/exe on Linux, the module's own name on Windows).
std::optional<std::filesystem::path> executable_dir();

// The user's roaming settings folder ($XDG_CONFIG_HOME, default ~/.config; %APPDATA%).
std::optional<std::filesystem::path> user_config_dir();
// The user's local data folder ($XDG_DATA_HOME, default ~/.local/share; %LOCALAPPDATA%).
std::optional<std::filesystem::path> user_data_dir();
// The user's cache folder ($XDG_CACHE_HOME, default ~/.cache; %LOCALAPPDATA% on Windows).
std::optional<std::filesystem::path> user_cache_dir();
// Where the user's downloads go: the XDG download folder, else ~/Downloads; the Downloads known
// folder on Windows. It may not exist yet.
std::optional<std::filesystem::path> user_download_dir();

} // namespace tovra::platform
