// The real `tovra` binary in a display (the test run provides Xvfb, without a window manager):
// a second start hands over and exits 0 while the first keeps running, even when the first is
// frozen; the first starts the core of the development layout with the core's contract and ends
// it on every polite way of being asked to end, closing the window included, without a GLib
// warning about its objects; a data folder that cannot be created leaves the window up.

#include "test_support.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tovra::test::TempDir;

extern char** environ;

namespace {

std::optional<int> exit_status_within(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    pid_t w = 0;
    tovra::test::eventually([&] { return (w = waitpid(pid, &status, WNOHANG)) != 0; }, limit);
    if (w != pid) {
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs x_window with `action` ("exists" or "close") on the shell's window; its exit code.
int x_window(const char* action, pid_t shell) {
    const std::string command =
        std::string(TOVRA_X_WINDOW) + " " + action + " " + std::to_string(shell);
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// GLib's complaints about objects used wrongly (a handler on a destroyed window, a bad cast):
// "(tovra:123): GLib-GObject-CRITICAL **: …" and the like.
std::vector<std::string> criticals(const std::string& stderr_text) {
    std::vector<std::string> found;
    std::istringstream in(stderr_text);
    for (std::string line; std::getline(in, line);) {
        if (line.find("-CRITICAL **") != std::string::npos ||
            line.find("CRITICAL **") != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

class ShellProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) {
            GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
        }
        fs::create_directories(tmp / "checkout/binaries");
        fs::create_symlink(TOVRA_FAKE_CORE,
                           tmp / "checkout/binaries/korun-server-x86_64-unknown-linux-gnu");
        fs::create_directories(tmp / "run");
        fs::permissions(tmp / "run", fs::perms::owner_all);
        env_ = {
            {"XDG_RUNTIME_DIR", (tmp / "run").string()},
            {"XDG_DATA_HOME", (tmp / "data").string()},
            {"XDG_CONFIG_HOME", (tmp / "config").string()},
            {"XDG_CACHE_HOME", (tmp / "cache").string()},
            {"FAKE_CORE_RECORD", (tmp / "record.txt").string()},
            {"FAKE_CORE_CHILDREN", (tmp / "children.txt").string()},
            {"FAKE_CORE_STARTS", (tmp / "starts.txt").string()},
            {"SENTRY_DSN", "https://key@example.invalid/1"},
            {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
        };
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            kill(pid, SIGCONT);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts the shell in the checkout; its standard error goes to stderr-<n>.txt.
    pid_t start_shell(const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> all;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            const auto eq = s.find('=');
            all[s.substr(0, eq)] = s.substr(eq + 1);
        }
        for (const char* name : {"FAKE_CORE_MODE", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
            all.erase(name);
        }
        for (const auto& [k, v] : env_) {
            all[k] = v;
        }
        for (const auto& [k, v] : extra) {
            all[k] = v;
        }
        std::vector<std::string> entries;
        for (const auto& [k, v] : all) {
            entries.push_back(k + "=" + v);
        }
        std::vector<char*> envp;
        for (auto& e : entries) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        const std::string err = stderr_path(started_.size() + ended_);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0 || chdir((tmp / "checkout").c_str()) != 0) {
                _exit(99);
            }
            char* argv[] = {const_cast<char*>(TOVRA_SHELL_BINARY), nullptr};
            execve(TOVRA_SHELL_BINARY, argv, envp.data());
            _exit(98);
        }
        started_.push_back(pid);
        return pid;
    }
    // The exit status of a shell this test started; it is then no longer killed at the end.
    std::optional<int> ended_within(pid_t pid, std::chrono::milliseconds limit) {
        auto status = exit_status_within(pid, limit);
        if (status) {
            std::erase(started_, pid);
            ++ended_;
        }
        return status;
    }
    std::string stderr_path(std::size_t n) const {
        return (tmp / ("stderr-" + std::to_string(n) + ".txt")).string();
    }
    std::string stderr_of(std::size_t n) const { return tovra::test::read_text(stderr_path(n)); }

    // The two children the core started, once it runs.
    std::pair<pid_t, pid_t> core_started() {
        EXPECT_TRUE(tovra::test::eventually([&] { return fs::exists(tmp / "children.txt"); }, 60s));
        pid_t in_group = 0, left_group = 0;
        tovra::test::eventually([&] {
            std::istringstream(tovra::test::read_text(tmp / "children.txt")) >> in_group >>
                left_group;
            return left_group > 0;
        });
        return {in_group, left_group};
    }
    std::size_t core_starts() const {
        std::istringstream in(tovra::test::read_text(tmp / "starts.txt"));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
        }
        return n;
    }

    TempDir tmp;
    std::map<std::string, std::string> env_;
    std::vector<pid_t> started_;
    std::size_t ended_ = 0;
};

TEST_F(ShellProcess, StartsTheCoreHandsOverLaterStartsAndEndsTheCoreOnSigterm) {
    const pid_t first = start_shell();
    // The core is started once the window is up.
    const auto [in_group, left_group] = core_started();

    std::istringstream rec(tovra::test::read_text(tmp / "record.txt"));
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string cwd;
    for (std::string line; std::getline(rec, line);) {
        if (line.starts_with("arg=")) {
            args.push_back(line.substr(4));
        } else if (line.starts_with("cwd=")) {
            cwd = line.substr(4);
        } else if (line.starts_with("env=")) {
            const auto eq = line.find('=', 4);
            env[line.substr(4, eq - 4)] = line.substr(eq + 1);
        }
    }
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], (tmp / "checkout/binaries/korun-server-x86_64-unknown-linux-gnu").string());
    EXPECT_EQ(args[1], "--port");
    EXPECT_GT(std::stoi(args[2]), 0);
    EXPECT_EQ(env["TOVRA_API_TOKEN"].size(), 64u);
    EXPECT_EQ(env["TOVRA_REVIEW_TOKEN"].size(), 64u);
    EXPECT_EQ(env["TOVRA_TELEMETRY"], "off");
    EXPECT_FALSE(env.contains("SENTRY_DSN"));
    EXPECT_EQ(fs::path(cwd), tmp / "data/com.halvik.tovra");

    ASSERT_TRUE(tovra::test::eventually(
        [&] { return fs::exists(tmp / "run/com.halvik.tovra.sock"); }, 10s));
    // The later start's startup id goes with the hand-over to the first window.
    const pid_t second = start_shell({{"DESKTOP_STARTUP_ID", "tovra-test_TIME1234"}});
    EXPECT_EQ(ended_within(second, 20s), 0);
    EXPECT_TRUE(tovra::test::alive(first));
    EXPECT_EQ(core_starts(), 1u);

    ASSERT_TRUE(tovra::test::alive(in_group));
    kill(first, SIGTERM);
    EXPECT_EQ(ended_within(first, 20s), 0);
    EXPECT_FALSE(tovra::test::alive(in_group));
    EXPECT_FALSE(tovra::test::alive(left_group));
    EXPECT_EQ(criticals(stderr_of(0)), std::vector<std::string>{});
}

// Every polite request to end takes the exit steps (the core stopped, crash reports flushed) and
// ends with 0, not with the signal's default death.
TEST_F(ShellProcess, HangupInterruptAndTheWindowsCloseButtonAllTakeTheExitSteps) {
    struct Case {
        const char* name;
        int signal; // 0: the window's close button
    };
    for (const Case c : {Case{"SIGHUP", SIGHUP}, Case{"SIGINT", SIGINT}, Case{"close", 0}}) {
        SCOPED_TRACE(c.name);
        fs::remove(tmp / "children.txt");
        const std::size_t n = started_.size() + ended_;
        const pid_t shell = start_shell();
        const auto [in_group, left_group] = core_started();
        ASSERT_TRUE(tovra::test::alive(in_group));
        if (c.signal) {
            kill(shell, c.signal);
        } else {
            ASSERT_TRUE(tovra::test::eventually([&] { return x_window("exists", shell) == 0; }));
            EXPECT_EQ(x_window("close", shell), 0);
        }
        EXPECT_EQ(ended_within(shell, 20s), 0);
        EXPECT_FALSE(tovra::test::alive(in_group));
        EXPECT_FALSE(tovra::test::alive(left_group));
        EXPECT_EQ(criticals(stderr_of(n)), std::vector<std::string>{});
    }
}

// With its data folder's place taken by a file, the shell still starts the core (in its own
// working folder) and keeps its window, with storage that lasts only for the run, and says so once.
TEST_F(ShellProcess, UncreatableDataFolderKeepsTheWindowAndStartsTheCore) {
    std::ofstream(tmp / "data-is-a-file") << "x";
    const pid_t shell = start_shell({{"XDG_DATA_HOME", (tmp / "data-is-a-file").string()}});
    core_started();
    std::string cwd;
    std::istringstream rec(tovra::test::read_text(tmp / "record.txt"));
    for (std::string line; std::getline(rec, line);) {
        if (line.starts_with("cwd=")) {
            cwd = line.substr(4);
        }
    }
    EXPECT_EQ(fs::path(cwd), tmp / "checkout");
    // The web view is up: its page has loaded far enough to ask for the core, and stays.
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(tovra::test::alive(shell));
    EXPECT_EQ(x_window("exists", shell), 0);

    EXPECT_EQ(x_window("close", shell), 0);
    EXPECT_EQ(ended_within(shell, 20s), 0);
    const std::string err = stderr_of(0);
    std::size_t said = 0;
    for (std::size_t at = 0; (at = err.find("tovra: cannot create ", at)) != std::string::npos;
         ++at) {
        ++said;
    }
    EXPECT_EQ(said, 1u) << err;
    EXPECT_EQ(criticals(err), std::vector<std::string>{});
}

// A first instance frozen after taking the instance lock (slow to reach its event loop) must not
// let a later start run a second core on the same data folder: the later start waits, and hands
// over once the first answers.
TEST_F(ShellProcess, LaterStartRunsNoCoreWhileTheFirstIsFrozen) {
    const pid_t first = start_shell();
    core_started();
    ASSERT_TRUE(tovra::test::eventually(
        [&] { return fs::exists(tmp / "run/com.halvik.tovra.sock"); }, 10s));
    kill(first, SIGSTOP);
    const pid_t second = start_shell();
    // Longer than a later start once waited before starting on its own.
    EXPECT_EQ(ended_within(second, 7s), std::nullopt) << "the later start gave up waiting";
    EXPECT_EQ(core_starts(), 1u);
    kill(first, SIGCONT);
    EXPECT_EQ(ended_within(second, 20s), 0);
    EXPECT_EQ(core_starts(), 1u);
    kill(first, SIGTERM);
    EXPECT_EQ(ended_within(first, 20s), 0);
}

} // namespace
