#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::crash {

// The user's crash-report choice, kept in "<config dir>/telemetry.json".
inline constexpr std::string_view kSettingsFileName = "telemetry.json";
inline constexpr std::string_view kNoSettingsFolder =
    "Tovra has no settings folder on this computer.";
inline constexpr std::string_view kCouldNotSave = "Could not save the setting: ";

// Anything larger is not a file the shell wrote, and is read as no choice.
inline constexpr std::size_t kMaxSettingsFile = 64 * 1024;

// The choice in a settings file's text: only a boolean under the top-level key "crashReports"
// counts; invalid JSON or any other shape is no choice.
std::optional<bool> parse_choice(std::string_view text);

// The recorded choice as parse_choice reads it; a missing folder or file, an unreadable file, and
// anything but a regular file of at most kMaxSettingsFile bytes read as no choice.
std::optional<bool> read_choice(const std::optional<std::filesystem::path>& config_dir);

// Creates the folder if needed and replaces the file with exactly {"crashReports":<enabled>}:
// a new file renamed into place, so a link at the file's name is replaced, never followed.
// Fails with the user's sentence.
std::expected<void, std::string>
write_choice(const std::optional<std::filesystem::path>& config_dir, bool enabled);

} // namespace tovra::crash
