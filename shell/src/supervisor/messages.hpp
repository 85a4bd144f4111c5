#pragma once

#include <string>
#include <string_view>

namespace tovra::supervisor {

// The start-up failure texts the web UI shows unchanged.
inline constexpr std::string_view kCoreMissing =
    "The Tovra core binary is missing from this installation.";
inline constexpr std::string_view kNoPortPrefix = "No free local port: ";
inline constexpr std::string_view kCannotStartPrefix = "Could not start the Tovra core: ";
inline constexpr std::string_view kNotHealthy =
    "The Tovra core did not become healthy within 90 seconds.";

// "exit code: 1", or "exit code: 0xc0000005" for codes whose top bit is set.
std::string format_exit_status(unsigned code);

// "The Tovra core exited during startup (exit code: …). See the server log in Tovra's data folder."
std::string exited_during_startup(unsigned code);

} // namespace tovra::supervisor
