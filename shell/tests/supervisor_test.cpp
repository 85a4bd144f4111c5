#include "supervisor/core_locator.hpp"
#include "supervisor/health.hpp"
#include "supervisor/messages.hpp"
#include "supervisor/supervisor.hpp"
#include "supervisor_fixture.hpp"
#include "test_support.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace fs = std::filesystem;
using namespace tovra;
using namespace std::chrono_literals;
using test::TempDir;

namespace {

using test::read_record;
using test::Record;
using test::short_timings;
using test::SupervisorTest;

TEST_F(SupervisorTest, TokensAreFreshOnEveryStart) {
    const auto first = std::get<supervisor::CoreConnection>(run(inputs()));
    // The first core is stopped before the second starts, so the two never run at once; this run
    // reports to no callback.
    supervisor::stop(*core.take_process());
    supervisor::Core second_core;
    supervisor::run(second_core, inputs(), short_timings());
    const auto second = std::get<supervisor::CoreConnection>(second_core.result().value());
    supervisor::stop(*second_core.take_process());
    EXPECT_NE(first.token, second.token);
    EXPECT_NE(first.review_token, second.review_token);
    // The second review token must not repeat the first start's API token either.
    EXPECT_NE(first.token, second.review_token);
}

// Each byte arrives within the receive time-out; without a limit on the whole attempt the first
// attempt never ends and the start-up result stays "starting".
TEST_F(SupervisorTest, CoreThatTricklesItsAnswerReachesTheTimeOutText) {
    setenv("FAKE_CORE_MODE", "trickle:100", 1);
    setenv("FAKE_CORE_CHILDREN", (tmp / "children.txt").c_str(), 1);
    EXPECT_EQ(std::get<std::string>(run(inputs())),
              "The Tovra core did not become healthy within 90 seconds.");
    pid_t in_group = 0, left_group = 0;
    std::istringstream(test::read_text(tmp / "children.txt")) >> in_group >> left_group;
    // Only the first recorded process must be gone once the supervisor gives up.
    EXPECT_FALSE(test::alive(in_group));
}

// Ended by a signal: 128 + the signal, as shells report it.
TEST_F(SupervisorTest, CoreKilledDuringStartupGivesTheShellsExitStatus) {
    // Killed by signal 9, the exit status reads 128 + 9 = 137.
    setenv("FAKE_CORE_MODE", "signal:9", 1);
    EXPECT_EQ(std::get<std::string>(run(inputs())),
              "The Tovra core exited during startup (exit code: 137). See the server log in "
              "Tovra's data folder.");
    EXPECT_FALSE(core.take_process());
}

TEST_F(SupervisorTest, CandidateThatCannotRunGivesTheSystemsReason) {
    fs::remove(shell_dir() / "korun-server");
    // The locator accepts the folder, but executing a directory fails with EACCES, whose system
    // text ends the message.
    fs::create_directories(shell_dir() / "korun-server"); // a folder counts as found
    EXPECT_EQ(std::get<std::string>(run(inputs())),
              "Could not start the Tovra core: Permission denied");
}

TEST_F(SupervisorTest, UncreatableDataFolderStartsTheCoreInTheShellsWorkingFolder) {
    // A plain file in the path makes creating the data folder beneath it fail.
    std::ofstream(tmp / "plain-file") << "x";
    auto in = inputs();
    in.local_data_dir = tmp / "plain-file" / "com.halvik.tovra";
    ASSERT_TRUE(std::holds_alternative<supervisor::CoreConnection>(run(in)));
    EXPECT_EQ(fs::path(read_record(record_path()).cwd), fs::current_path());
}

TEST(HealthCheck, SendsExactlyTheHealthRequestAndReadsUntilClose) {
    EXPECT_EQ(supervisor::kHealthRequest.size(), 45u);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    // Bound to port 0, the kernel picks a free port; getsockname reads it back.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    std::string received;
    std::thread server([&] {
        const int conn = accept(fd, nullptr, nullptr);
        char buf[256];
        // Reads until the whole 45-byte request is in or the peer closes.
        while (received.size() < 45) {
            const ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            received.append(buf, static_cast<size_t>(n));
        }
        // The status line arrives in two pieces; only the whole answer counts.
        send(conn, "HTTP/1.0 2", 10, 0);
        std::this_thread::sleep_for(50ms);
        send(conn, "00 OK\r\n\r\n", 9, 0);
        close(conn);
    });
    EXPECT_TRUE(supervisor::check_health(ntohs(addr.sin_port), short_timings()));
    // Joined before received is compared, so the server thread has finished writing it.
    server.join();
    close(fd);
    EXPECT_EQ(received, supervisor::kHealthRequest);
}

TEST(HealthCheck, NothingListeningIsUnhealthy) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // Bound then closed, the port is free with nobody listening, so the connect is refused.
    close(fd); // the port is free again and nobody listens
    EXPECT_FALSE(supervisor::check_health(ntohs(addr.sin_port), short_timings()));
}

} // namespace
