#include "commands/telemetry.hpp"

#include "crash/settings.hpp"

namespace tovra::commands {

// Reads and changes the crash-report choice. set_telemetry writes the choice first, then rereads
// the full state and starts or closes the reporter to match it.
crash::CrashState telemetry(const TelemetryEnv& env) {
    return crash::read_state(env.config_dir, env.build_dsn, env.do_not_track);
}

std::expected<crash::CrashState, std::string> set_telemetry(const TelemetryEnv& env, bool enabled) {
    if (auto written = crash::write_choice(env.config_dir, enabled); !written) {
        return std::unexpected(written.error());
    }
    auto state = telemetry(env);
    if (env.reporter) {
        if (state.dsn) {
            if (!env.reporter->running()) {
                (void)env.reporter->start(*state.dsn);
            }
        } else if (env.reporter->running()) {
            env.reporter->close(env.close_limit);
        }
    }
    return state;
}

} // namespace tovra::commands
