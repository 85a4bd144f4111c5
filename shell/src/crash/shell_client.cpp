#include "crash/shell_client.hpp"

#include <exception>
#include <mutex>
#include <string>

namespace tovra::crash {

namespace {

// Flush limit when the process is about to end because of an unhandled exception.
constexpr std::chrono::milliseconds kTerminateFlush{2'000};

std::terminate_handler previous_terminate = nullptr;

// An exception nobody caught ends the shell; while the client runs, that end is reported first.
[[noreturn]] void report_then_terminate() {
    auto& reporter = shell_reporter();
    if (reporter.running()) {
        std::string what = "the shell ended on an unhandled exception";
        if (auto current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
        }
        reporter.capture_error("UnhandledException", what);
        reporter.flush(kTerminateFlush);
    }
    if (previous_terminate) {
        previous_terminate();
    }
    std::abort();
}

} // namespace

Reporter& shell_reporter() {
    static Reporter reporter;
    static std::once_flag installed;
    std::call_once(installed,
                   [] { previous_terminate = std::set_terminate(report_then_terminate); });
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
