#include "crash/shell_client.hpp"

namespace tovra::crash {

Reporter& shell_reporter() {
    static Reporter reporter;
    return reporter;
}

CrashState start_crash_reporting(const std::optional<std::filesystem::path>& config_dir) {
    auto state = read_state(config_dir);
    if (state.dsn) {
        // The build's DSN is checked when the shell is compiled, so this cannot fail on a
        // well-formed build; a failure would only mean no crash reports.
        (void)shell_reporter().start(*state.dsn);
    }
    return state;
}

void flush_crash_reporting(std::chrono::milliseconds limit) {
    auto& reporter = shell_reporter();
    if (reporter.running()) {
        reporter.flush(limit);
    }
}

} // namespace tovra::crash
