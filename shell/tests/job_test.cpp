#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.hpp"
#include "supervisor/core_environment.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace tovra;
using test::TempDir;

namespace {

platform::LaunchSpec fake_core(const TempDir& tmp, const char* mode = "unavailable") {
    auto env = supervisor::Environment::inherited();
    env.set("FAKE_CORE_MODE", mode);
    env.set("FAKE_CORE_CHILDREN", (tmp / "children.txt").string());
    env.remove("FAKE_CORE_RECORD");
    return {.program = TOVRA_FAKE_CORE, .args = {"--port", "1"}, .env = env.entries(), .cwd = {}};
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

TEST(Job, KillingTheShellWithSigkillEndsTheCoreAndEverythingItStarted) {
    TempDir tmp;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The child plays the shell: it starts the core inside the job, says which pid it got, and
    // waits to be killed.
    const pid_t shell = fork();
    if (shell == 0) {
        close(report[0]);
        auto launched = platform::launch_in_job(fake_core(tmp));
        const pid_t pid = launched ? launched->pid : -1;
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

TEST(Job, StopEndsTheWholeTreeBeforeItReturns) {
    TempDir tmp;
    auto launched = platform::launch_in_job(fake_core(tmp));
    ASSERT_TRUE(launched) << launched.error();
    const Tree tree = read_tree(tmp, launched->pid);
    EXPECT_FALSE(platform::exit_code(*launched)); // still running
    EXPECT_EQ(getpgid(tree.core), tree.core);     // leads its own group
    EXPECT_NE(getsid(tree.core), getsid(0));      // and has left the shell's session

    platform::stop(*launched);
    EXPECT_FALSE(test::alive(tree.core));
    EXPECT_FALSE(test::alive(tree.in_group));
    EXPECT_FALSE(test::alive(tree.left_group));
}

TEST(Job, ReleasedProcessLeavesItsChildrenToTheJob) {
    TempDir tmp;
    auto launched = platform::launch_in_job(fake_core(tmp, "exit:3"));
    ASSERT_TRUE(launched) << launched.error();
    const Tree tree = read_tree(tmp, launched->pid);
    std::optional<unsigned> code;
    ASSERT_TRUE(test::eventually([&] { return (code = platform::exit_code(*launched)).has_value(); }));
    EXPECT_EQ(*code, 3u);

    // Letting go of the ended core stops nothing: its children live on inside the job...
    auto kept = *launched;
    platform::release(*launched);
    EXPECT_TRUE(test::alive(tree.in_group));
    EXPECT_TRUE(test::alive(tree.left_group));
    // ...until the job ends, as it does with the shell.
    platform::stop(kept);
    EXPECT_FALSE(test::alive(tree.in_group));
    EXPECT_FALSE(test::alive(tree.left_group));
}

TEST(Job, ProgramThatCannotStartReportsTheSystemsReason) {
    TempDir tmp;
    auto spec = fake_core(tmp);
    spec.program = tmp / "no-such-core";
    const auto launched = platform::launch_in_job(spec);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), "No such file or directory");
}

} // namespace
