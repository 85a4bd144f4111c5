#include "platform/linux/keeper.hpp"
#include "platform/process.hpp"
#include "supervisor/core_environment.hpp"
#include "test_support.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tovra;
using test::TempDir;

namespace {

platform::LaunchSpec fake_core(const TempDir& tmp, const char* mode = "unavailable") {
    auto env = supervisor::Environment::inherited();
    env.set("FAKE_CORE_MODE", mode);
    env.set("FAKE_CORE_CHILDREN", (tmp / "children.txt").string());
    env.remove("FAKE_CORE_RECORD");
    // Port 0 lets the system pick a free port, so cases run side by side never collide.
    return {.program = TOVRA_FAKE_CORE, .args = {"--port", "0"}, .env = env.entries(), .cwd = {}};
}

struct Tree {
    pid_t core = 0, in_group = 0, left_group = 0;
};

Tree read_tree(const TempDir& tmp, pid_t core) {
    Tree t{.core = core};
    EXPECT_TRUE(test::eventually([&] {
        std::istringstream(test::read_text(tmp / "children.txt")) >> t.in_group >> t.left_group;
        return t.left_group > 0;
    }));
    return t;
}

// Every job test runs with the keeper program and with each way of falling back to the keeper
// inside the forked shell: the guarantees must not depend on which one keeps the job.
struct KeeperCase {
    const char* name;
    const char* program;
    bool exec_d; // the keeper process runs the keeper program
};

void PrintTo(const KeeperCase& c, std::ostream* os) {
    *os << c.name;
}

class Job : public ::testing::TestWithParam<KeeperCase> {
  protected:
    void SetUp() override { platform::use_keeper_program(GetParam().program); }
    void TearDown() override { platform::use_keeper_program(std::nullopt); }
};

INSTANTIATE_TEST_SUITE_P(Keepers, Job,
                         ::testing::Values(KeeperCase{"Program", TOVRA_KEEPER_BINARY, true},
                                           KeeperCase{"MissingProgram", "/nonexistent/tovra-keeper",
                                                      false},
                                           KeeperCase{"ProgramThatCannotRun", "/dev/null", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Job, KillingTheShellWithSigkillEndsTheCoreAndEverythingItStarted) {
    TempDir tmp;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The child plays the shell: it starts the core inside the job, says which pid it got, and
    // waits to be killed.
    const pid_t shell = fork();
    if (shell == 0) {
        close(report[0]);
        auto launched = platform::launch_in_job(fake_core(tmp));
        const pid_t pid = launched ? launched->pid() : -1;
        (void)!write(report[1], &pid, sizeof pid);
        for (;;) {
            pause();
        }
    }
    close(report[1]);
    pid_t core = -1;
    ASSERT_EQ(read(report[0], &core, sizeof core), static_cast<ssize_t>(sizeof core));
    close(report[0]);
    ASSERT_GT(core, 0);
    const Tree tree = read_tree(tmp, core);
    ASSERT_TRUE(test::alive(tree.core));
    ASSERT_TRUE(test::alive(tree.in_group));
    ASSERT_TRUE(test::alive(tree.left_group));

    kill(shell, SIGKILL);
    int status;
    waitpid(shell, &status, 0);
    EXPECT_TRUE(test::eventually([&] {
        return !test::alive(tree.core) && !test::alive(tree.in_group) &&
               !test::alive(tree.left_group);
    }));
}

TEST_P(Job, StopEndsTheWholeTreeBeforeItReturns) {
    TempDir tmp;
    auto launched = platform::launch_in_job(fake_core(tmp));
    ASSERT_TRUE(launched) << launched.error();
    const Tree tree = read_tree(tmp, launched->pid());
    EXPECT_FALSE(platform::exit_code(*launched)); // still running
    EXPECT_EQ(getpgid(tree.core), tree.core);     // leads its own group
    EXPECT_NE(getsid(tree.core), getsid(0));      // and has left the shell's session

    platform::stop(*launched);
    EXPECT_FALSE(test::alive(tree.core));
    EXPECT_FALSE(test::alive(tree.in_group));
    EXPECT_FALSE(test::alive(tree.left_group));
}

// Letting go of an ended core stops nothing: its children live on inside the job until the
// shell ends, killed or on its own.
TEST_P(Job, ReleasedProcessLeavesItsChildrenToTheJobUntilTheShellEnds) {
    struct Case {
        const char* name;
        bool killed;
    };
    for (const Case c : {Case{"killed", true}, Case{"exits", false}}) {
        TempDir tmp;
        int report[2], go[2];
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t shell = fork();
        if (shell == 0) {
            close(report[0]);
            close(go[1]);
            auto launched = platform::launch_in_job(fake_core(tmp, "exit:3"));
            std::optional<unsigned> code;
            test::eventually([&] { return (code = platform::exit_code(*launched)).has_value(); });
            const int values[2] = {launched->pid(), static_cast<int>(code.value_or(0))};
            platform::release(std::move(*launched));
            (void)!write(report[1], values, sizeof values);
            char byte;
            (void)!read(go[0], &byte, 1);
            _exit(0); // a copy of the test process: its other statics are not ours to end
        }
        close(report[1]);
        close(go[0]);
        int values[2] = {-1, -1};
        ASSERT_EQ(read(report[0], values, sizeof values), static_cast<ssize_t>(sizeof values))
            << c.name;
        close(report[0]);
        EXPECT_EQ(values[1], 3) << c.name;
        const Tree tree = read_tree(tmp, values[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(test::alive(tree.in_group)) << c.name;
        EXPECT_TRUE(test::alive(tree.left_group)) << c.name;

        if (c.killed) {
            kill(shell, SIGKILL);
        } else {
            (void)!write(go[1], "x", 1);
        }
        int status = 0;
        waitpid(shell, &status, 0);
        close(go[1]);
        if (!c.killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        }
        EXPECT_TRUE(test::eventually([&] {
            return !test::alive(tree.in_group) && !test::alive(tree.left_group);
        })) << c.name;
    }
}

// Should the keeper itself be killed, the shell notices and ends what the keeper kept: the core,
// its group and the descendant that left it.
TEST_P(Job, KillingTheKeeperStillEndsTheCoreAndWhatItStarted) {
    TempDir tmp;
    auto launched = platform::launch_in_job(fake_core(tmp));
    ASSERT_TRUE(launched) << launched.error();
    const Tree tree = read_tree(tmp, launched->pid());
    ASSERT_TRUE(test::alive(tree.core));

    kill(launched->keeper(), SIGKILL);
    EXPECT_TRUE(test::eventually([&] {
        return !test::alive(tree.core) && !test::alive(tree.in_group) &&
               !test::alive(tree.left_group);
    }));
    EXPECT_TRUE(test::eventually([&] { return platform::exit_code(*launched) == 137u; }));
    EXPECT_TRUE(test::eventually([&] { return launched->keeper() == -1; })) << "keeper reaped";
    platform::stop(*launched); // nothing left to do, and it must not wait for anything
}

TEST_P(Job, CoreGetsExactlyItsArgumentsEnvironmentAndWorkingFolder) {
    TempDir tmp;
    auto spec = fake_core(tmp, "exit:0");
    auto env = supervisor::Environment::inherited();
    env.set("FAKE_CORE_MODE", "exit:0");
    env.set("FAKE_CORE_RECORD", (tmp / "record.txt").string());
    env.set("ODD VALUE", "a=b c");
    spec.env = env.entries();
    // Words the keeper program itself reads on its command line reach the core untouched.
    spec.args = {"--port", "1", "--", "--cwd", ""};
    spec.cwd = tmp.path();
    auto launched = platform::launch_in_job(spec);
    ASSERT_TRUE(launched) << launched.error();
    ASSERT_TRUE(test::eventually([&] { return platform::exit_code(*launched).has_value(); }));
    platform::stop(*launched);

    std::vector<std::string> args, envs;
    std::string cwd;
    std::istringstream in(test::read_text(tmp / "record.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("arg=")) {
            args.push_back(line.substr(4));
        } else if (line.starts_with("env=")) {
            envs.push_back(line.substr(4));
        } else if (line.starts_with("cwd=")) {
            cwd = line.substr(4);
        }
    }
    EXPECT_EQ(args, (std::vector<std::string>{TOVRA_FAKE_CORE, "--port", "1", "--", "--cwd", ""}));
    EXPECT_EQ(envs, env.entries());
    EXPECT_EQ(fs::path(cwd), tmp.path());
}

TEST_P(Job, KeeperIsTheKeeperProgramWhenItCanRun) {
    TempDir tmp;
    auto launched = platform::launch_in_job(fake_core(tmp));
    ASSERT_TRUE(launched) << launched.error();
    const auto proc = fs::path("/proc") / std::to_string(launched->keeper());
    const auto exe = fs::read_symlink(proc / "exe");
    EXPECT_EQ(exe, GetParam().exec_d ? fs::canonical(TOVRA_KEEPER_BINARY)
                                     : fs::read_symlink("/proc/self/exe"));
    EXPECT_EQ(test::read_text(proc / "comm"), "tovra-keeper\n"); // named so in either form
    platform::stop(*launched);
    EXPECT_FALSE(test::alive(launched->pid()));
}

TEST_P(Job, ProgramThatCannotStartReportsTheSystemsReason) {
    TempDir tmp;
    struct Case {
        fs::path program;
        std::optional<fs::path> cwd;
        const char* error;
    };
    for (const Case& c : {
             Case{tmp / "no-such-core", std::nullopt, "No such file or directory"},
             Case{"/dev/null", std::nullopt, "Permission denied"},
             Case{TOVRA_FAKE_CORE, tmp / "no-such-folder", "No such file or directory"},
         }) {
        auto spec = fake_core(tmp);
        spec.program = c.program;
        spec.cwd = c.cwd;
        const auto launched = platform::launch_in_job(spec);
        ASSERT_FALSE(launched) << c.program;
        EXPECT_EQ(launched.error(), c.error) << c.program;
    }
}

// The keeper program is only ever started by the shell; started any other way it refuses at once
// instead of running a command with no lifeline to end it.
TEST(KeeperProgram, RefusesAMalformedCommandLineOrMissingDescriptors) {
    struct Case {
        std::vector<std::string> args;
        bool with_descriptors;
    };
    const std::string core = TOVRA_FAKE_CORE;
    for (const Case& c : {
             Case{{}, true},
             Case{{"--"}, true},
             Case{{"--cwd", "/"}, true},
             Case{{"--cwd", "/", "--"}, true},
             Case{{core}, true},
             Case{{"--", core}, false},
         }) {
        int lifeline[2], events[2];
        ASSERT_EQ(pipe(lifeline), 0);
        ASSERT_EQ(pipe(events), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (c.with_descriptors) {
            posix_spawn_file_actions_adddup2(&actions, lifeline[0], 3);
            posix_spawn_file_actions_adddup2(&actions, events[1], 4);
            posix_spawn_file_actions_addclosefrom_np(&actions, 5);
        } else {
            posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        }
        std::vector<std::string> words{TOVRA_KEEPER_BINARY};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        char* envp[] = {nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, TOVRA_KEEPER_BINARY, &actions, nullptr, argv.data(), envp), 0);
        posix_spawn_file_actions_destroy(&actions);
        for (int fd : {lifeline[0], events[1]}) {
            close(fd);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2)
            << testing::PrintToString(c.args);
        char report[8];
        EXPECT_EQ(read(events[0], report, sizeof report), 0) << "no core was started";
        for (int fd : {lifeline[1], events[0]}) {
            close(fd);
        }
    }
}

} // namespace
