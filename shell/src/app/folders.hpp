#pragma once

#include <filesystem>
#include <optional>

namespace tovra::app {

// The shell's per-user folders, each joined with the application identifier; unknown when the
// user's base folder cannot be determined.
struct Folders {
    std::optional<std::filesystem::path> shell;        // folder of the executable
    std::optional<std::filesystem::path> resources;    // installed resource files
    std::optional<std::filesystem::path> config;       // settings (telemetry.json)
    std::optional<std::filesystem::path> local_data;   // the core's working folder
    std::optional<std::filesystem::path> web_storage;  // the web view's lasting storage
    std::optional<std::filesystem::path> web_cache;

    static Folders of_this_user();
};

} // namespace tovra::app
