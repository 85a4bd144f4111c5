// The supervisor's start-up against a stand-in core: the same cases on Linux and, cross-built,
// under Wine on Windows.

#include "supervisor/core_locator.hpp"
#include "supervisor/health.hpp"
#include "supervisor/messages.hpp"
#include "supervisor/supervisor.hpp"
#include "supervisor_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;
using namespace tovra;
using test::SupervisorTest;

namespace {

// True only for exactly 64 characters, each one of 0-9 or a-f, so an uppercase hex digit fails as
// well as a wrong length.
bool lower_hex_64(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Each byte goes to toupper as unsigned char, so a byte above 127 never becomes a negative
// argument.
std::string upper(std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// How many of the core's entries set `name`, spelled in any case.
std::size_t entries_named_any_case(const test::Record& rec, const std::string& name) {
    // The name runs up to the first '=' found from index 1, so a Windows entry whose name starts
    // with '=' keeps it; both sides are uppercased, so "Sentry_Dsn=..." and "SENTRY_DSN=..." both
    // count for "SENTRY_DSN".
    return std::ranges::count_if(rec.env_lines, [&](const std::string& line) {
        return upper(line.substr(0, line.find('=', 1))) == upper(name);
    });
}

#ifdef _WIN32
// Windows compares environment names without case, so "Sentry_Dsn" there is the same variable as
// "SENTRY_DSN"; on Linux they are two variables, and the counts below differ by platform.
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

TEST_F(SupervisorTest, HealthyCoreIsPublishedWithItsContract) {
    // Other spellings of the names the supervisor sets and removes: the same variables on
    // Windows, other ones on Linux (which also gets the exact names).
    test::set_env("Sentry_Dsn", "https://other@example.invalid/2");
    test::set_env("tovra_telemetry", "on");
    if (!kNamesIgnoreCase) {
        test::set_env("SENTRY_DSN", "https://key@example.invalid/1");
        test::set_env("TOVRA_TELEMETRY", "on");
    }
    const auto result = run(inputs());
    // Removed right after the run so later tests in this process do not inherit them; the core
    // already got its block.
    for (const char* name : {"SENTRY_DSN", "TOVRA_TELEMETRY", "Sentry_Dsn", "tovra_telemetry"}) {
        test::unset_env(name);
    }

    const auto* conn = std::get_if<supervisor::CoreConnection>(&result);
    // The streamed text is evaluated only when the assertion fails, so std::get here only ever
    // sees the string alternative.
    ASSERT_NE(conn, nullptr) << std::get<std::string>(result);
    EXPECT_TRUE(lower_hex_64(conn->token));
    EXPECT_TRUE(lower_hex_64(conn->review_token));
    EXPECT_NE(conn->token, conn->review_token);

    const test::Record rec = test::read_record(record_path());
    // args[0] is the program, args[1] "--port" and args[2] the port, which the published URL must
    // end with.
    ASSERT_EQ(rec.args.size(), 3u);
    EXPECT_EQ(rec.args[1], "--port");
    EXPECT_EQ(conn->url, "http://127.0.0.1:" + rec.args[2]);
    EXPECT_EQ(rec.env.at("TOVRA_API_TOKEN"), conn->token);
    EXPECT_EQ(rec.env.at("TOVRA_REVIEW_TOKEN"), conn->review_token);
    EXPECT_EQ(rec.env.at("TOVRA_TELEMETRY"), "off"); // no DSN, whatever came before
    EXPECT_FALSE(rec.env.contains("SENTRY_DSN"));
    // On Linux, SENTRY_DSN is removed but "Sentry_Dsn" is inherited: 1 entry; on Windows both
    // spellings are one variable, removed: 0.
    EXPECT_EQ(entries_named_any_case(rec, "SENTRY_DSN"), kNamesIgnoreCase ? 0u : 1u);
    // On Linux the core gets TOVRA_TELEMETRY=off plus the inherited "tovra_telemetry": 2; on
    // Windows only the one entry, set to off.
    EXPECT_EQ(entries_named_any_case(rec, "TOVRA_TELEMETRY"), kNamesIgnoreCase ? 1u : 2u);
    // SetUp set this variable; seeing it shows the core gets the shell's environment with changes,
    // not a block of its own.
    EXPECT_EQ(rec.env.at("FAKE_CORE_RECORD"), record_path().string()); // the rest is inherited
    EXPECT_EQ(fs::path(rec.cwd), tmp / "data" / "com.halvik.tovra");
    EXPECT_FALSE(rec.env.contains("TOVRA_NODE_BINARY"));
    EXPECT_FALSE(rec.env.contains("TOVRA_PI_RUNTIME_HOME"));
    EXPECT_TRUE(reported.empty());

    // The slot holds the running core before the result is visible.
    auto process = core.take_process();
    ASSERT_TRUE(process);
    EXPECT_TRUE(test::process_alive(process->pid()));
    supervisor::stop(*process);
    // Expected right after stop returns; on Linux a zombie already counts as not alive.
    EXPECT_FALSE(test::process_alive(process->pid()));
}

TEST_F(SupervisorTest, TelemetryFlagAndOptionalRuntimesReachTheCore) {
    // An empty file and an empty folder are enough for the supervisor to pass their paths to the
    // core.
    std::ofstream(shell_dir() / test::kNodeFile) << "";
    fs::create_directories(shell_dir() / "agent-runtime");
    auto in = inputs();
    in.telemetry = true;
    ASSERT_TRUE(std::holds_alternative<supervisor::CoreConnection>(run(in)));
    const test::Record rec = test::read_record(record_path());
    EXPECT_EQ(rec.env.at("TOVRA_TELEMETRY"), "on");
    EXPECT_EQ(fs::path(rec.env.at("TOVRA_NODE_BINARY")), shell_dir() / test::kNodeFile);
    EXPECT_EQ(fs::path(rec.env.at("TOVRA_PI_RUNTIME_HOME")), shell_dir() / "agent-runtime");
}

// Each way a core can behave at start-up: the published result, what is reported, and what is
// left running.
struct Fault {
    const char* mode;
    // False removes the core from the shell's folder before the run.
    bool installed;
    std::optional<std::string> failure; // none: the connection is published
};

class SupervisorFaults : public SupervisorTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(SupervisorFaults, PublishReportAndLeaveRunningWhatTheCaseCallsFor) {
    const Fault& c = GetParam();
    test::set_env("FAKE_CORE_MODE", c.mode);
    const bool ends_its_tree = c.installed && std::string_view(c.mode) == "unavailable";
    if (ends_its_tree) {
        test::set_env("FAKE_CORE_CHILDREN", (tmp / "children.txt").string());
    }
    if (!c.installed) {
        fs::remove(shell_dir() / test::kCoreFile);
    }
    const auto cwd = fs::current_path();
    // Otherwise the working-folder candidate could find a core under the test's own folder; the
    // folder is restored right after the run.
    fs::current_path(tmp.path()); // no development layout here
    const auto result = run(inputs());
    fs::current_path(cwd);

    if (!c.failure) {
        ASSERT_TRUE(std::holds_alternative<supervisor::CoreConnection>(result))
            << std::get<std::string>(result);
        EXPECT_TRUE(reported.empty());
        auto process = core.take_process();
        ASSERT_TRUE(process);
        EXPECT_TRUE(test::process_alive(process->pid()));
        supervisor::stop(*process);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), *c.failure);
    // The report gets exactly the published text: no token, no environment.
    EXPECT_EQ(reported, std::vector<std::string>{*c.failure});
    // A failed start leaves no process in the slot.
    EXPECT_FALSE(core.take_process());

    // A core stopped for being unhealthy leaves nothing behind: neither its child nor an
    // orphaned grandchild.
    if (ends_its_tree) {
        long child = 0, grandchild = 0;
        std::istringstream(test::read_text(tmp / "children.txt")) >> child >> grandchild;
        ASSERT_GT(child, 0);
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(test::eventually([&] {
            return !test::process_alive(child) && !test::process_alive(grandchild);
        }));
    }
}

// The "unavailable" text keeps its 90 seconds although short_timings gives up after 1.5 seconds on
// Linux.
INSTANTIATE_TEST_SUITE_P(
    StartUp, SupervisorFaults,
    ::testing::Values(
        Fault{"healthy", true, std::nullopt},
        // Answers, then keeps the connection open: judged once the core goes quiet.
        Fault{"keep_open", true, std::nullopt},
        Fault{"unavailable", true, "The Tovra core did not become healthy within 90 seconds."},
        Fault{"exit:1", true,
              "The Tovra core exited during startup (exit code: 1). See the server log in "
              "Tovra's data folder."},
        Fault{"healthy", false, "The Tovra core binary is missing from this installation."}),
    [](const auto& info) {
        // The uninstalled case is named "missing" so it does not clash with the first "healthy";
        // other characters than letters and digits become '_', so "exit:1" names "exit_1".
        std::string name = info.param.installed ? info.param.mode : "missing";
        std::ranges::replace_if(
            name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST_F(SupervisorTest, UnknownShellFolderIsAMissingCore) {
    auto in = inputs();
    // resource_dir still names the shell's folder, but there only core/ is searched, so the core
    // installed there is not found.
    in.shell_dir.reset();
    EXPECT_EQ(std::get<std::string>(run(in)),
              "The Tovra core binary is missing from this installation.");
}

TEST_F(SupervisorTest, CoreUnderTheDevelopmentLayoutIsFoundFromTheWorkingFolder) {
    fs::remove(shell_dir() / test::kCoreFile);
    const fs::path dev = tmp / "checkout";
    test::install_core(dev / "binaries" / test::kDevCoreFile);
    const auto cwd = fs::current_path();
    fs::current_path(dev);
    const auto result = run(inputs()); // the core itself runs in the data folder
    fs::current_path(cwd);
    ASSERT_TRUE(std::holds_alternative<supervisor::CoreConnection>(result))
        << std::get<std::string>(result);
    // argv[0] is the full path under the checkout, not the relative candidate, so the core can
    // still be found once it runs in the data folder.
    EXPECT_EQ(fs::path(test::read_record(record_path()).args.at(0)),
              dev / "binaries" / test::kDevCoreFile);
}

TEST(CoreLocator, TriesTheResourceFolderFirstThenBesideTheShellThenTheWorkingFolder) {
    test::TempDir tmp;
    const fs::path shell = tmp / "shell", res = tmp / "res";
    const fs::path dev = fs::path("binaries") / test::kDevCoreFile;
    // With a resource folder there are four candidates in this order; without one the first is
    // dropped, leaving three.
    EXPECT_THAT(supervisor::core_candidates(shell, res),
                ::testing::ElementsAre(res / "core" / test::kCoreFile, shell / test::kCoreFile,
                                       shell / dev, dev));
    EXPECT_EQ(supervisor::core_candidates(shell, std::nullopt).size(), 3u);

    fs::create_directories(shell / "binaries");
    std::ofstream(shell / dev) << "";
    // find_core returns the first candidate that exists: only shell/binaries/... exists here;
    // adding the core beside the shell wins next, and the resource folder's entry wins last.
    EXPECT_EQ(supervisor::find_core(shell, res), shell / dev);
    std::ofstream(shell / test::kCoreFile) << "";
    EXPECT_EQ(supervisor::find_core(shell, res), shell / test::kCoreFile);
    // A folder of that name counts too.
    fs::create_directories(res / "core" / test::kCoreFile);
    EXPECT_EQ(supervisor::find_core(shell, res), res / "core" / test::kCoreFile);
}

// Codes below 0x80000000 print in decimal; from there on they print as 0x followed by lowercase
// hex.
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

// The answer must begin "HTTP/1.0" or "HTTP/1.1", in upper case, then "200"; invalid UTF-8
// anywhere, overlong, a surrogate or cut short, makes it count as empty and so unhealthy.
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
        // The answer is printed so a failing case can be told apart.
        EXPECT_EQ(supervisor::is_healthy_answer(answer), healthy) << answer;
    }
}

} // namespace
