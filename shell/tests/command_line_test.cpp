// The informational options: `tovra --help` and `tovra --version` print and exit 0 without
// opening a window or starting a core, even where a display and a core are at hand.

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/command_line.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tovra::app::StartMode;

namespace {

TEST(StartMode, TheFirstInformationalOptionDecidesAndAnythingElseRuns) {
    struct Case {
        std::vector<std::string> args;
        StartMode mode;
    };
    const Case cases[] = {
        {{}, StartMode::run},
        {{"--automation"}, StartMode::run},
        {{"-version", "help", "--Version"}, StartMode::run},
        {{"--version"}, StartMode::print_version},
        {{"--help"}, StartMode::print_help},
        {{"--automation", "--help"}, StartMode::print_help},
        {{"--help", "--version"}, StartMode::print_help},
        {{"--version", "--help"}, StartMode::print_version},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const auto& a : c.args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        EXPECT_EQ(tovra::app::start_mode(argv), c.mode) << ::testing::PrintToString(c.args);
    }
}

struct Run {
    int status = -1; // exit code, or -1 when it had to be killed
    std::string out;
};

// Runs the real shell from a folder holding the development layout's core (a recording fake),
// with the test run's display if there is one; a shell that opened its window would not exit.
Run run_shell(const tovra::test::TempDir& tmp, const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (chdir((tmp / "checkout").c_str()) != 0) {
            _exit(99);
        }
        setenv("FAKE_CORE_RECORD", (tmp / "record.txt").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(TOVRA_SHELL_BINARY)};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(TOVRA_SHELL_BINARY, argv.data());
        _exit(98);
    }
    close(pipe_fds[1]);
    Run r;
    const auto end = std::chrono::steady_clock::now() + 20s;
    pollfd p{.fd = pipe_fds[0], .events = POLLIN, .revents = 0};
    while (std::chrono::steady_clock::now() < end && poll(&p, 1, 100) >= 0) {
        if (p.revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            r.out.append(buf, static_cast<size_t>(n));
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    if (!tovra::test::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5s)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return r;
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(InformationalOptions, PrintAndExitWithoutWindowOrCore) {
    tovra::test::TempDir tmp;
    fs::create_directories(tmp / "checkout/binaries");
    fs::create_symlink(TOVRA_FAKE_CORE,
                       tmp / "checkout/binaries/korun-server-x86_64-unknown-linux-gnu");
    fs::create_directories(tmp / "run");
    fs::permissions(tmp / "run", fs::perms::owner_all);

    const auto version = run_shell(tmp, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, tovra::app::version_text());
    EXPECT_TRUE(version.out.starts_with("Tovra 3.1.0-rc3")) << version.out;

    // After another argument too, as a desktop launcher or a test driver might pass one.
    const auto help = run_shell(tmp, {"--automation", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: tovra")) << help.out;
    // The help names this user's own folders, as the environment sets them.
    EXPECT_NE(help.out.find((tmp / "config/com.halvik.tovra").string()), std::string::npos);
    EXPECT_NE(help.out.find((tmp / "data/com.halvik.tovra").string()), std::string::npos);

    EXPECT_FALSE(fs::exists(tmp / "record.txt")) << "a core was started";
    EXPECT_FALSE(fs::exists(tmp / "data/com.halvik.tovra")) << "the data folder was created";
    EXPECT_TRUE(fs::is_empty(tmp / "run")) << "the single-instance socket was registered";
}

} // namespace
