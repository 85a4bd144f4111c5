#include "platform/linux/keeper.hpp"
#include "supervisor/core_locator.hpp"
#include "supervisor/health.hpp"
#include "supervisor/messages.hpp"
#include "supervisor/supervisor.hpp"
#include "test_support.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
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

// What the fake core wrote about itself.
struct Record {
    std::vector<std::string> args;
    std::string cwd;
    std::map<std::string, std::string> env;
};

Record read_record(const fs::path& p) {
    Record r;
    std::istringstream in(test::read_text(p));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("arg=")) {
            r.args.push_back(line.substr(4));
        } else if (line.starts_with("cwd=")) {
            r.cwd = line.substr(4);
        } else if (line.starts_with("env=")) {
            const auto eq = line.find('=', 4);
            r.env[line.substr(4, eq - 4)] = line.substr(eq + 1);
        }
    }
    return r;
}

bool lower_hex_64(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

app::Timings short_timings() {
    app::Timings t;
    t.health_limit = 1500ms;
    t.health_spacing = 50ms;
    t.connect_timeout = 500ms;
    t.receive_timeout = 300ms;
    t.health_attempt_limit = 800ms;
    return t;
}

// An installation: the shell's folder holds the fake core as "korun-server".
class SupervisorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(shell_dir());
        fs::create_symlink(TOVRA_FAKE_CORE, shell_dir() / "korun-server");
        setenv("FAKE_CORE_RECORD", record_path().c_str(), 1);
        unsetenv("FAKE_CORE_MODE");
        unsetenv("FAKE_CORE_CHILDREN");
        // As installed: the keeper program keeps the job (the job tests cover the fallback).
        platform::use_keeper_program(TOVRA_KEEPER_BINARY);
    }
    void TearDown() override {
        if (auto p = core.take_process()) {
            supervisor::stop(*p);
        }
        platform::use_keeper_program(std::nullopt);
    }

    fs::path shell_dir() const { return tmp / "install"; }
    fs::path record_path() const { return tmp / "record.txt"; }
    supervisor::StartInputs inputs() const {
        return {.shell_dir = shell_dir(),
                .resource_dir = shell_dir(),
                .local_data_dir = tmp / "data" / "com.halvik.tovra",
                .telemetry = false};
    }

    supervisor::Core::Result run(const supervisor::StartInputs& in) {
        supervisor::run(core, in, short_timings());
        return core.result();
    }

    TempDir tmp;
    supervisor::Core core;
};

TEST_F(SupervisorTest, HealthyCoreIsPublishedWithItsContract) {
    setenv("SENTRY_DSN", "https://key@example.invalid/1", 1);
    setenv("TOVRA_TELEMETRY", "on", 1);
    const auto result = run(inputs());
    unsetenv("SENTRY_DSN");

    const auto* conn = std::get_if<supervisor::CoreConnection>(&result);
    ASSERT_NE(conn, nullptr) << std::get<std::string>(result);
    EXPECT_TRUE(lower_hex_64(conn->token));
    EXPECT_TRUE(lower_hex_64(conn->review_token));
    EXPECT_NE(conn->token, conn->review_token);

    const Record rec = read_record(record_path());
    ASSERT_EQ(rec.args.size(), 3u);
    EXPECT_EQ(rec.args[1], "--port");
    EXPECT_EQ(conn->url, "http://127.0.0.1:" + rec.args[2]);
    EXPECT_EQ(rec.env.at("TOVRA_API_TOKEN"), conn->token);
    EXPECT_EQ(rec.env.at("TOVRA_REVIEW_TOKEN"), conn->review_token);
    EXPECT_EQ(rec.env.at("TOVRA_TELEMETRY"), "off"); // no DSN, whatever came before
    EXPECT_FALSE(rec.env.contains("SENTRY_DSN"));
    EXPECT_EQ(rec.env.at("FAKE_CORE_RECORD"), record_path().string()); // the rest is inherited
    EXPECT_EQ(fs::path(rec.cwd), tmp / "data" / "com.halvik.tovra");
    EXPECT_FALSE(rec.env.contains("TOVRA_NODE_BINARY"));
    EXPECT_FALSE(rec.env.contains("TOVRA_PI_RUNTIME_HOME"));

    // The slot holds the running core before the result is visible.
    auto process = core.take_process();
    ASSERT_TRUE(process);
    EXPECT_TRUE(test::alive(process->pid()));
    supervisor::stop(*process);
    EXPECT_FALSE(test::alive(process->pid()));
}

TEST_F(SupervisorTest, TelemetryFlagAndOptionalRuntimesReachTheCore) {
    std::ofstream(shell_dir() / "node") << "";
    fs::create_directories(shell_dir() / "agent-runtime");
    auto in = inputs();
    in.telemetry = true;
    ASSERT_TRUE(std::holds_alternative<supervisor::CoreConnection>(run(in)));
    const Record rec = read_record(record_path());
    EXPECT_EQ(rec.env.at("TOVRA_TELEMETRY"), "on");
    EXPECT_EQ(fs::path(rec.env.at("TOVRA_NODE_BINARY")), shell_dir() / "node");
    EXPECT_EQ(fs::path(rec.env.at("TOVRA_PI_RUNTIME_HOME")), shell_dir() / "agent-runtime");
}

TEST_F(SupervisorTest, TokensAreFreshOnEveryStart) {
    const auto first = std::get<supervisor::CoreConnection>(run(inputs()));
    supervisor::stop(*core.take_process());
    supervisor::Core second_core;
    supervisor::run(second_core, inputs(), short_timings());
    const auto second = std::get<supervisor::CoreConnection>(second_core.result());
    supervisor::stop(*second_core.take_process());
    EXPECT_NE(first.token, second.token);
    EXPECT_NE(first.review_token, second.review_token);
    EXPECT_NE(first.token, second.review_token);
}

TEST_F(SupervisorTest, AnswerOnAConnectionKeptOpenIsHealthyAfterTheReceiveTimeout) {
    setenv("FAKE_CORE_MODE", "keep_open", 1);
    const auto result = run(inputs());
    EXPECT_TRUE(std::holds_alternative<supervisor::CoreConnection>(result))
        << std::get<std::string>(result);
}

TEST_F(SupervisorTest, UnhealthyUntilTheLimitStopsTheWholeTree) {
    setenv("FAKE_CORE_MODE", "unavailable", 1);
    setenv("FAKE_CORE_CHILDREN", (tmp / "children.txt").c_str(), 1);
    const auto result = run(inputs());
    EXPECT_EQ(std::get<std::string>(result),
              "The Tovra core did not become healthy within 90 seconds.");
    EXPECT_FALSE(core.take_process());

    pid_t in_group = 0, left_group = 0;
    std::istringstream(test::read_text(tmp / "children.txt")) >> in_group >> left_group;
    ASSERT_GT(in_group, 0);
    ASSERT_GT(left_group, 0);
    EXPECT_FALSE(test::alive(in_group));
    EXPECT_FALSE(test::alive(left_group));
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
    EXPECT_FALSE(test::alive(in_group));
}

TEST_F(SupervisorTest, CoreThatEndsDuringStartupGivesItsExitStatus) {
    struct Case {
        const char* mode;
        const char* text;
    };
    for (const Case c : {
             Case{"exit:1", "The Tovra core exited during startup (exit code: 1). See the server "
                            "log in Tovra's data folder."},
             // Ended by a signal: 128 + the signal, as shells report it.
             Case{"signal:9", "The Tovra core exited during startup (exit code: 137). See the "
                              "server log in Tovra's data folder."},
         }) {
        supervisor::Core fresh;
        setenv("FAKE_CORE_MODE", c.mode, 1);
        supervisor::run(fresh, inputs(), short_timings());
        EXPECT_EQ(std::get<std::string>(fresh.result()), c.text) << c.mode;
        EXPECT_FALSE(fresh.take_process());
    }
}

// The report gets exactly the published text: no token, no environment.
TEST_F(SupervisorTest, OnlyAFinalFailureIsReportedExactlyAsPublished) {
    struct Case {
        const char* mode;
        bool installed;
        std::vector<std::string> reported;
    };
    for (const Case& c : {
             Case{"exit:1",
                  true,
                  {"The Tovra core exited during startup (exit code: 1). See the server log in "
                   "Tovra's data folder."}},
             Case{"healthy", true, {}},
             Case{"healthy", false, {"The Tovra core binary is missing from this installation."}},
         }) {
        if (!c.installed) {
            fs::remove(shell_dir() / "korun-server");
        }
        setenv("FAKE_CORE_MODE", c.mode, 1);
        supervisor::Core fresh;
        std::vector<std::string> reported;
        supervisor::run(fresh, inputs(), short_timings(),
                        [&](std::string_view text) { reported.emplace_back(text); });
        EXPECT_EQ(reported, c.reported) << c.mode;
        if (auto p = fresh.take_process()) {
            supervisor::stop(*p);
        }
    }
}

TEST_F(SupervisorTest, MissingCoreAndUnknownShellFolder) {
    fs::remove(shell_dir() / "korun-server");
    const auto cwd = fs::current_path();
    fs::current_path(tmp.path()); // no binaries/ here either
    EXPECT_EQ(std::get<std::string>(run(inputs())),
              "The Tovra core binary is missing from this installation.");
    fs::current_path(cwd);

    supervisor::Core fresh;
    auto in = inputs();
    in.shell_dir.reset();
    supervisor::run(fresh, in, short_timings());
    EXPECT_EQ(std::get<std::string>(fresh.result()),
              "The Tovra core binary is missing from this installation.");
}

TEST_F(SupervisorTest, CandidateThatCannotRunGivesTheSystemsReason) {
    fs::remove(shell_dir() / "korun-server");
    fs::create_directories(shell_dir() / "korun-server"); // a folder counts as found
    EXPECT_EQ(std::get<std::string>(run(inputs())),
              "Could not start the Tovra core: Permission denied");
}

TEST_F(SupervisorTest, UncreatableDataFolderStartsTheCoreInTheShellsWorkingFolder) {
    std::ofstream(tmp / "plain-file") << "x";
    auto in = inputs();
    in.local_data_dir = tmp / "plain-file" / "com.halvik.tovra";
    ASSERT_TRUE(std::holds_alternative<supervisor::CoreConnection>(run(in)));
    EXPECT_EQ(fs::path(read_record(record_path()).cwd), fs::current_path());
}

TEST_F(SupervisorTest, DevelopmentLayoutUnderTheWorkingFolderStartsFromAnywhere) {
    fs::remove(shell_dir() / "korun-server");
    const fs::path dev = tmp / "checkout";
    fs::create_directories(dev / "binaries");
    fs::create_symlink(TOVRA_FAKE_CORE, dev / "binaries" / "korun-server-x86_64-unknown-linux-gnu");
    const auto cwd = fs::current_path();
    fs::current_path(dev);
    const auto result = run(inputs()); // the core itself runs in the data folder
    fs::current_path(cwd);
    ASSERT_TRUE(std::holds_alternative<supervisor::CoreConnection>(result))
        << std::get<std::string>(result);
    EXPECT_EQ(read_record(record_path()).args.at(0),
              (dev / "binaries" / "korun-server-x86_64-unknown-linux-gnu").string());
}

TEST(CoreLocator, TriesTheResourceFolderFirstThenBesideTheShellThenTheWorkingFolder) {
    TempDir tmp;
    const fs::path shell = tmp / "shell", res = tmp / "res";
    EXPECT_THAT(supervisor::core_candidates(shell, res),
                ::testing::ElementsAre(res / "core/korun-server", shell / "korun-server",
                                       shell / "binaries/korun-server-x86_64-unknown-linux-gnu",
                                       "binaries/korun-server-x86_64-unknown-linux-gnu"));
    EXPECT_EQ(supervisor::core_candidates(shell, std::nullopt).size(), 3u);

    fs::create_directories(shell / "binaries");
    std::ofstream(shell / "binaries/korun-server-x86_64-unknown-linux-gnu") << "";
    EXPECT_EQ(supervisor::find_core(shell, res),
              shell / "binaries/korun-server-x86_64-unknown-linux-gnu");
    std::ofstream(shell / "korun-server") << "";
    EXPECT_EQ(supervisor::find_core(shell, res), shell / "korun-server");
    fs::create_directories(res / "core/korun-server"); // a folder of that name counts too
    EXPECT_EQ(supervisor::find_core(shell, res), res / "core/korun-server");
}

TEST(ExitStatus, DecimalUnlessTheTopBitIsSet) {
    const std::pair<unsigned, const char*> cases[] = {
        {0, "exit code: 0"},
        {1, "exit code: 1"},
        {255, "exit code: 255"},
        {0x7fffffff, "exit code: 2147483647"},
        {0x80000000, "exit code: 0x80000000"},
        {0xc0000005, "exit code: 0xc0000005"},
        {0xffffffff, "exit code: 0xffffffff"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(supervisor::format_exit_status(code), text);
    }
}

TEST(HealthAnswer, OnlyA200StatusLineInValidUtf8IsHealthy) {
    const std::pair<std::string_view, bool> cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n{}", true},
        {"HTTP/1.0 200", true},
        {"HTTP/1.1 20", false},
        {"HTTP/1.1 503 Service Unavailable\r\n", false},
        {"HTTP/2 200 OK", false},
        {"http/1.1 200 OK", false},
        {"", false},
        {"HTTP/1.1 200 OK\r\n\r\n\xff", false},         // not UTF-8: counts as empty
        {"HTTP/1.1 200 OK\r\n\r\n\xc3\xa9", true},      // é
        {"HTTP/1.1 200 OK\r\n\r\n\xc0\xaf", false},     // overlong
        {"HTTP/1.1 200 OK\r\n\r\n\xed\xa0\x80", false}, // surrogate
        {"HTTP/1.1 200 OK\r\n\r\n\xe2\x82", false},     // cut short
    };
    for (const auto& [answer, healthy] : cases) {
        EXPECT_EQ(supervisor::is_healthy_answer(answer), healthy) << answer;
    }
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
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    std::string received;
    std::thread server([&] {
        const int conn = accept(fd, nullptr, nullptr);
        char buf[256];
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
    close(fd); // the port is free again and nobody listens
    EXPECT_FALSE(supervisor::check_health(ntohs(addr.sin_port), short_timings()));
}

} // namespace
