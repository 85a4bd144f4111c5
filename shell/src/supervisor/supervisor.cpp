/*
 * Starts the core and waits for it to become healthy. start finds the executable, takes a loopback
 * port and two tokens, builds the core's environment and working folder, and launches the core in
 * a job. It then polls check_health until the core answers, exits, runs out of time or the shell
 * stops. On success it moves the process into Core's process slot. run passes a failure text to
 * the report callback and publishes any outcome into Core. An empty outcome is never published.
 */
#include "supervisor/supervisor.hpp"

#include "app/pause.hpp"
#include "platform/loopback.hpp"
#include "platform/process.hpp"
#include "supervisor/core_environment.hpp"
#include "supervisor/core_locator.hpp"
#include "supervisor/health.hpp"
#include "supervisor/messages.hpp"
#include "supervisor/tokens.hpp"

#include <chrono>
#include <cstdio>
#include <string>

namespace tovra::supervisor {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kNodeName = "node.exe";
#else
constexpr const char* kNodeName = "node";
#endif

// The environment is UTF-8 on every system; path::string() is not on Windows.
std::string utf8(const fs::path& p) {
    // u8string gives UTF-8 on every platform; its char8_t bytes are copied into a plain
    // std::string.
    const auto text = p.u8string();
    return {text.begin(), text.end()};
}

} // namespace

std::optional<Core::Result> start(Core& core, const StartInputs& inputs,
                                  const app::Timings& timings, std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    const auto missing = [] { return Core::Result(std::string(kCoreMissing)); };

    if (!inputs.shell_dir) {
        return missing();
    }
    const auto program = find_core(*inputs.shell_dir, inputs.resource_dir);
    if (!program) {
        return missing();
    }

    const auto port = platform::free_loopback_port();
    if (!port) {
        return Core::Result(std::string(kNoPortPrefix) + port.error());
    }

    const auto api_token = make_token();
    // The second token is made only if the first succeeded; otherwise the first one's error is
    // copied, so the message below always shows the error that actually occurred.
    const auto review_token = api_token ? make_token() : api_token;
    if (!api_token || !review_token) {
        std::fprintf(stderr, "tovra: the system's random source failed: %s\n",
                     (api_token ? review_token : api_token).error().c_str());
        // No result is published here, so anyone waiting on Core keeps seeing "starting".
        return std::nullopt;
    }

    platform::LaunchSpec spec;
    spec.program = *program;
    spec.args = {"--port", std::to_string(*port)};
    auto env = Environment::inherited();
    env.set("TOVRA_API_TOKEN", *api_token);
    env.set("TOVRA_REVIEW_TOKEN", *review_token);
    // The core is never handed the shell's SENTRY_DSN; telemetry reaches it only through
    // TOVRA_TELEMETRY.
    env.remove("SENTRY_DSN");
    env.set("TOVRA_TELEMETRY", inputs.telemetry ? "on" : "off");

    if (inputs.local_data_dir) {
        std::error_code ec;
        fs::create_directories(*inputs.local_data_dir, ec);
        // The data folder becomes the working folder only when it exists after creation; otherwise
        // spec.cwd is left unset.
        if (!ec && fs::is_directory(*inputs.local_data_dir, ec)) {
            spec.cwd = *inputs.local_data_dir;
        }
    }
    {
        std::error_code ec;
        const fs::path node = *inputs.shell_dir / kNodeName;
        if (fs::exists(node, ec)) {
            env.set("TOVRA_NODE_BINARY", utf8(fs::absolute(node, ec)));
        }
        if (inputs.resource_dir) {
            const fs::path runtime = *inputs.resource_dir / "agent-runtime";
            if (fs::exists(runtime, ec)) {
                env.set("TOVRA_PI_RUNTIME_HOME", utf8(fs::absolute(runtime, ec)));
            }
        }
    }
    // The environment entries are copied into the launch spec only after every set and remove
    // above has been applied.
    spec.env = env.entries();

    auto launched = platform::launch_in_job(spec);
    if (!launched) {
        return Core::Result(std::string(kCannotStartPrefix) + launched.error());
    }
    CoreProcess process = std::move(*launched);

    // The health time limit counts from the launch, so the time spent finding the executable and a
    // port is not included.
    const auto began = Clock::now();
    for (;;) {
        // Health is checked before the exit code, so a core that answers is accepted even if a
        // later check would find it gone.
        if (check_health(*port, timings, stop)) {
            break;
        }
        if (stop.stop_requested()) {
            return std::nullopt; // the shell is closing: `process` ends the core on the way out
        }
        // A core that has already exited needs no stop; its handle is only released.
        if (const auto code = platform::exit_code(process)) {
            platform::release(std::move(process));
            return Core::Result(exited_during_startup(*code));
        }
        // On time-out the whole process tree is ended before the failure is returned.
        if (Clock::now() - began > timings.health_limit) {
            supervisor::stop(process);
            return Core::Result(std::string(kNotHealthy));
        }
        // The pause returns false when a stop is requested, and start then ends without an
        // outcome.
        if (!app::pause_for(timings.health_spacing, stop)) {
            return std::nullopt;
        }
    }

    // Any process already in the slot is handed to platform::release; the new one takes its place.
    if (auto previous = core.put_process(std::move(process))) {
        platform::release(std::move(*previous));
    }
    return Core::Result(CoreConnection{
        .url = "http://127.0.0.1:" + std::to_string(*port),
        .token = *api_token,
        .review_token = *review_token,
    });
}

void run(Core& core, const StartInputs& inputs, const app::Timings& timings,
         const FailureReport& report, std::stop_token stop) {
    auto result = start(core, inputs, timings, std::move(stop));
    if (!result) {
        return;
    }
    // Only failure texts reach the callback, and only when a callback is set; a connection holds
    // tokens and is never reported.
    if (const auto* failure = std::get_if<std::string>(&*result); failure && report) {
        report(*failure);
    }
    core.publish(std::move(*result));
}

// Ends the process tree through the platform layer.
void stop(CoreProcess& process) {
    platform::stop(process);
}

} // namespace tovra::supervisor
