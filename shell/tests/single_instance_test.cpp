#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/single_instance.hpp"
#include "test_support.hpp"

using namespace tovra;
using platform::SingleInstance;
using test::TempDir;

namespace {

constexpr const char* kName = "com.halvik.tovra";

// Runs a later start in a child process; its exit code is 0 when it handed over, 1 when it
// would start on its own as an unregistered instance, 2 when it became the first.
pid_t later_start(const TempDir& tmp) {
    const pid_t pid = fork();
    if (pid == 0) {
        auto second = SingleInstance::acquire(kName, {"/somewhere", {"--flag", "x y"}}, tmp.path());
        switch (second->role()) {
        case SingleInstance::Role::handed_over:
            _exit(0);
        case SingleInstance::Role::unregistered:
            _exit(1);
        case SingleInstance::Role::first:
            _exit(2);
        }
    }
    return pid;
}

int wait_while_serving(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, LaterStartHandsOverAndTheFirstKeepsRunning) {
    TempDir tmp;
    auto first = SingleInstance::acquire(kName, {"/", {}}, tmp.path());
    ASSERT_EQ(first->role(), SingleInstance::Role::first);
    std::vector<platform::Handover> received;
    first->listen([&](platform::Handover h) { received.push_back(std::move(h)); });

    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(wait_while_serving(later_start(tmp)), 0);
    }
    // The ack is sent before the hand-over is delivered; let the callback run.
    for (int i = 0; i < 10 && received.size() < 2; ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].cwd, "/somewhere");
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"--flag", "x y"}));
}

TEST(SingleInstance, HalfRegisteredFirstInstanceLetsTheLaterStartRun) {
    TempDir tmp;
    // Another process holds the lock but has no socket yet.
    const int fd = open((tmp / "com.halvik.tovra.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(wait_while_serving(later_start(tmp)), 1);
    close(fd);
}

TEST(SingleInstance, SocketLeftBehindByAnEndedInstanceIsReplaced) {
    TempDir tmp;
    {
        auto crashed = SingleInstance::acquire(kName, {}, tmp.path());
        ASSERT_EQ(crashed->role(), SingleInstance::Role::first);
    }
    std::ofstream(tmp / "com.halvik.tovra.sock") << "stale";
    auto next = SingleInstance::acquire(kName, {}, tmp.path());
    EXPECT_EQ(next->role(), SingleInstance::Role::first);
    next->listen([](platform::Handover) {});
    EXPECT_EQ(wait_while_serving(later_start(tmp)), 0);
}

} // namespace
