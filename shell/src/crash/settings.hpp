#pragma once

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

// The recorded choice: only a boolean under the top-level key "crashReports" counts; a missing
// folder or file, an unreadable file, invalid JSON or any other shape reads as no choice.
std::optional<bool> read_choice(const std::optional<std::filesystem::path>& config_dir);

// Creates the folder if needed and replaces the file with exactly {"crashReports":<enabled>}.
// Fails with the user's sentence.
std::expected<void, std::string>
write_choice(const std::optional<std::filesystem::path>& config_dir, bool enabled);

} // namespace tovra::crash
