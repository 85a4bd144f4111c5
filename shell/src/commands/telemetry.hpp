#pragma once

#include "crash/reporter.hpp"
#include "crash/state.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tovra::commands {

// What the crash-report commands work with: this build's settings and this computer's; the
// dispatcher fills it in.
struct TelemetryEnv {
    std::optional<std::filesystem::path> config_dir;
    std::string build_dsn;
    bool do_not_track = false;
    crash::Reporter* reporter = nullptr;
    std::chrono::milliseconds close_limit{2'000};
};

// `telemetry`: never fails.
crash::CrashState telemetry(const TelemetryEnv& env);

// `set_telemetry`: records the choice, then starts or closes the shell's crash-report client to
// match the new state.
std::expected<crash::CrashState, std::string> set_telemetry(const TelemetryEnv& env, bool enabled);

} // namespace tovra::commands
