#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::crash {

// What the web UI learns about crash reporting (`telemetry`, `set_telemetry`).
struct CrashState {
    bool available = false;         // the build has a DSN and DO_NOT_TRACK is not set
    std::optional<bool> enabled;    // the recorded choice, if any
    std::optional<std::string> dsn; // only when available and enabled
    std::string release;

    bool operator==(const CrashState&) const = default;
};

// {"available","enabled","dsn","release"} in that order; null for absent values.
nlohmann::ordered_json to_json(const CrashState& state);

// True when DO_NOT_TRACK is present in the environment, whatever its value.
bool do_not_track_set();

// Reads the choice from the settings file under config_dir and combines it with the build's DSN.
CrashState read_state(const std::optional<std::filesystem::path>& config_dir,
                      std::string_view build_dsn, bool do_not_track);

// The same with this build's DSN and this computer's environment.
CrashState read_state(const std::optional<std::filesystem::path>& config_dir);

} // namespace tovra::crash
