#pragma once

#include "app/timings.hpp"
#include "supervisor/core_state.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

namespace tovra::supervisor {

// What the set-up step hands to the supervisor.
struct StartInputs {
    // Folder of the shell's executable; unknown means the core cannot be found.
    std::optional<std::filesystem::path> shell_dir;
    // Where installed resource files are read from. On Linux this is the shell's own folder,
    // as for the release installer.
    std::optional<std::filesystem::path> resource_dir;
    // "$XDG_DATA_HOME/com.halvik.tovra": the core's working folder.
    std::optional<std::filesystem::path> local_data_dir;
    // The crash-report state carried a DSN.
    bool telemetry = false;
};

// Starts the core and waits until it is healthy. On success the process is already in `core`'s
// process slot. Nothing when the random source failed: start-up then ends without a result; nor
// when `stop` was requested (the shell is closing), which ends a core still starting.
std::optional<Core::Result> start(Core& core, const StartInputs& inputs,
                                  const app::Timings& timings, std::stop_token stop = {});

// Receives a final start-up failure text (never "starting"): it holds no token and nothing from
// the environment, so it may leave the computer.
using FailureReport = std::function<void(std::string_view text)>;

// The supervisor thread's whole work: start, then publish the result into `core`. A failure also
// goes to `report`; without one, to the shell's crash-report client when that runs (that form
// comes with the crash-report client, which the Windows build does not have yet).
void run(Core& core, const StartInputs& inputs, const app::Timings& timings,
         std::stop_token stop = {});
void run(Core& core, const StartInputs& inputs, const app::Timings& timings,
         const FailureReport& report, std::stop_token stop = {});

// The crash-report event type of a core that failed to start.
inline constexpr std::string_view kStartupFailureEvent = "CoreStartupFailed";

// Ends the core's process group and every descendant, then waits for them.
void stop(CoreProcess& process);
inline void stop(CoreProcess&& process) {
    supervisor::stop(process);
}

} // namespace tovra::supervisor
