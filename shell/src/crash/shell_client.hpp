#pragma once

#include "crash/reporter.hpp"
#include "crash/state.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

namespace tovra::crash {

// The one crash-report client of the shell process, shared by set-up, `set_telemetry` and exit.
Reporter& shell_reporter();

// Set-up: reads the crash-report state and, when it carries a DSN, starts the shell's client.
// Returns the state so that the caller can tell the core supervisor whether a DSN was present.
CrashState start_crash_reporting(const std::optional<std::filesystem::path>& config_dir);

// Exit: lets queued reports go, waiting at most `limit`; nothing happens when no client runs.
void flush_crash_reporting(std::chrono::milliseconds limit);

} // namespace tovra::crash
