// The real `tovra` binary in a display (the test run provides Xvfb): a second start hands over
// and exits 0 while the first keeps running; the first starts the core of the development
// layout in its working folder with the core's contract, and ends it on SIGTERM.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tovra::test::TempDir;

extern char** environ;

namespace {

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
            {"SENTRY_DSN", "https://key@example.invalid/1"},
            {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
        };
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t start_shell() {
        std::map<std::string, std::string> all;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            const auto eq = s.find('=');
            all[s.substr(0, eq)] = s.substr(eq + 1);
        }
        all.erase("FAKE_CORE_MODE");
        for (const auto& [k, v] : env_) {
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
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir((tmp / "checkout").c_str()) != 0) {
                _exit(99);
            }
            char* argv[] = {const_cast<char*>(TOVRA_SHELL_BINARY), nullptr};
            execve(TOVRA_SHELL_BINARY, argv, envp.data());
            _exit(98);
        }
        started_.push_back(pid);
        return pid;
    }

    TempDir tmp;
    std::map<std::string, std::string> env_;
    std::vector<pid_t> started_;
};

std::optional<int> exit_status_within(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    pid_t w = 0;
    tovra::test::eventually([&] { return (w = waitpid(pid, &status, WNOHANG)) != 0; }, limit);
    if (w != pid) {
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ShellProcess, StartsTheCoreHandsOverLaterStartsAndEndsTheCoreOnSigterm) {
    const pid_t first = start_shell();
    // The core is started once the window is up.
    ASSERT_TRUE(tovra::test::eventually([&] { return fs::exists(tmp / "children.txt"); }, 60s));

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
    const pid_t second = start_shell();
    EXPECT_EQ(exit_status_within(second, 20s), 0);
    started_.pop_back();
    EXPECT_TRUE(tovra::test::alive(first));

    pid_t in_group = 0, left_group = 0;
    std::istringstream(tovra::test::read_text(tmp / "children.txt")) >> in_group >> left_group;
    ASSERT_TRUE(tovra::test::alive(in_group));
    kill(first, SIGTERM);
    EXPECT_EQ(exit_status_within(first, 20s), 0);
    started_.clear();
    EXPECT_FALSE(tovra::test::alive(in_group));
    EXPECT_FALSE(tovra::test::alive(left_group));
}

} // namespace
