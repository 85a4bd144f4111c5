#include "platform/loopback.hpp"
#include "platform/windows/job.hpp"
#include "supervisor/health.hpp"
#include "supervisor/messages.hpp"
#include "win_test_support.hpp"

#include <gtest/gtest.h>

#include <winsock2.h>

using namespace tovra;
using namespace std::chrono_literals;

namespace {

// A loopback port nobody listens on, as the supervisor picks one.
std::uint16_t free_port() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    closesocket(s);
    return ntohs(addr.sin_port);
}

app::Timings short_timings() {
    app::Timings t;
    t.connect_timeout = 1'000ms;
    t.receive_timeout = 500ms;
    t.health_attempt_limit = 1'500ms;
    return t;
}

platform::LaunchSpec stand_in(std::uint16_t port, const std::string& mode) {
    platform::LaunchSpec spec;
    spec.program = test::helper("stand_in_core");
    spec.args = {"--port", std::to_string(port)};
    wchar_t root[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    spec.env = {"SystemRoot=" + platform::win::narrow(std::wstring_view(root, n)),
                "FAKE_CORE_MODE=" + mode};
    return spec;
}

// The health check against a real process for each way a core answers: the answer is judged
// once the core closes, or once it goes quiet while keeping the connection open.
TEST(HealthCheck, JudgesEachKindOfCoreAnswer) {
    struct Case {
        const char* mode;
        bool healthy;
    };
    for (const Case& c : {Case{"healthy", true}, Case{"keep_open", true},
                          Case{"unavailable", false}}) {
        const auto port = free_port();
        auto core = platform::win::JobProcess::launch(stand_in(port, c.mode));
        ASSERT_TRUE(core) << core.error();
        // Wait until it listens: any answer at all.
        ASSERT_TRUE(test::eventually([&] {
            return platform::loopback_exchange(port, supervisor::kHealthRequest,
                                               {.connect = 500ms, .idle = 300ms, .total = 1'000ms})
                .has_value();
        })) << c.mode;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(supervisor::check_health(port, short_timings()), c.healthy) << c.mode;
        // A core that never closes costs one receive time-out, not the attempt's whole limit.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1'400ms) << c.mode;
        core->stop();
    }
}

TEST(HealthCheck, NothingListeningIsUnhealthy) {
    EXPECT_FALSE(supervisor::check_health(free_port(), short_timings()));
}

TEST(HealthCheck, StopRequestEndsTheAttempt) {
    const auto port = free_port();
    auto core = platform::win::JobProcess::launch(stand_in(port, "keep_open"));
    ASSERT_TRUE(core) << core.error();
    ASSERT_TRUE(test::eventually([&] { return supervisor::check_health(port, short_timings()); }));
    std::stop_source stop;
    stop.request_stop();
    app::Timings slow = short_timings();
    slow.receive_timeout = 5'000ms;
    slow.health_attempt_limit = 10'000ms;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(supervisor::check_health(port, slow, stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2'000ms);
    core->stop();
}

// A core that ends before it is healthy, and one that cannot start, give the texts the user sees.
TEST(HealthCheck, ACoreThatExitsOrIsMissingGivesItsFailureText) {
    const auto port = free_port();
    auto core = platform::win::JobProcess::launch(stand_in(port, "exit:1"));
    ASSERT_TRUE(core) << core.error();
    ASSERT_TRUE(test::eventually([&] { return core->exit_code().has_value(); }));
    EXPECT_FALSE(supervisor::check_health(port, short_timings()));
    EXPECT_EQ(supervisor::exited_during_startup(*core->exit_code()),
              "The Tovra core exited during startup (exit code: 1). See the server log in "
              "Tovra's data folder.");

    auto spec = stand_in(port, "healthy");
    spec.program = spec.program.parent_path() / "korun-server.exe";
    const auto missing = platform::win::JobProcess::launch(spec);
    ASSERT_FALSE(missing);
    // The system's own sentence: "The system cannot find the file specified." on Windows.
    EXPECT_EQ(std::string(supervisor::kCannotStartPrefix) + missing.error(),
              "Could not start the Tovra core: " +
                  platform::win::system_message(ERROR_FILE_NOT_FOUND));
}

} // namespace
