#include "crash/shell_client.hpp"
#include "supervisor/supervisor.hpp"

namespace tovra::supervisor {

void run(Core& core, const StartInputs& inputs, const app::Timings& timings, std::stop_token stop) {
    run(
        core, inputs, timings,
        [](std::string_view text) {
            // Does nothing unless the user's choice started the client.
            crash::shell_reporter().capture_error(kStartupFailureEvent, text);
        },
        std::move(stop));
}

} // namespace tovra::supervisor
