#include "platform/single_instance.hpp"
#include "test_support.hpp"

#include <fcntl.h>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovra;
using namespace std::chrono_literals;
using platform::SingleInstance;
using test::TempDir;

namespace {

constexpr const char* kName = "com.halvik.tovra";

// Runs a later start in a child process. Its exit code tells its role: 0 handed over, 1 the first
// instance did not answer, 2 it became the first, 3 standalone.
pid_t later_start(const TempDir& tmp, std::chrono::milliseconds answer_wait = 5s) {
    const pid_t pid = fork();
    if (pid == 0) {
        auto second = SingleInstance::acquire(
            kName, {"/somewhere", {"--flag", "x y", ""}, "activation-1234_TIME42"}, tmp.path(),
            answer_wait);
        switch (second->role()) {
        case SingleInstance::Role::handed_over:
            _exit(0);
        case SingleInstance::Role::not_answering:
            _exit(1);
        case SingleInstance::Role::first:
            _exit(2);
        case SingleInstance::Role::standalone:
            _exit(3);
        }
    }
    return pid;
}

// Waits for the child, serving the main context (where hand-overs are taken) meanwhile unless
// `serve_after` has not passed yet: an instance that is slow to reach its event loop.
int wait_while_serving(pid_t pid, std::chrono::milliseconds serve_after = 0ms) {
    const auto serving_from = std::chrono::steady_clock::now() + serve_after;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= serving_from) {
            g_main_context_iteration(nullptr, FALSE);
        }
        g_usleep(2000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, LaterStartHandsOverItsStartAndTheFirstKeepsRunning) {
    TempDir tmp;
    auto first = SingleInstance::acquire(kName, {"/", {}, ""}, tmp.path());
    ASSERT_EQ(first->role(), SingleInstance::Role::first);
    std::vector<platform::Handover> received;
    const auto listening =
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
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"--flag", "x y", ""}));
    // The token lets the first instance raise its window on the later start's behalf.
    EXPECT_EQ(received[0].activation_token, "activation-1234_TIME42");
}

// A first instance that holds the lock but is not serving yet (busy before its event loop, or not
// yet listening) must never let a later start run: two instances would run two cores on one data
// folder. The later start waits for it to answer, and runs only once the lock is free.
TEST(SingleInstance, LaterStartWaitsForTheInstanceHoldingTheLock) {
    TempDir tmp;
    {
        SCOPED_TRACE("first instance slow to reach its event loop");
        auto first = SingleInstance::acquire(kName, {"/", {}, ""}, tmp.path());
        ASSERT_EQ(first->role(), SingleInstance::Role::first);
        const auto listening = first->listen([](platform::Handover) {});
        // Longer than a later start used to wait for the acknowledgement.
        EXPECT_EQ(wait_while_serving(later_start(tmp, 20s), 6s), 0);
    }
    // Another process holds the lock (a descriptor shared with a forked later start would keep
    // the lock for it too) and ends when told to.
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(release[1]);
        const int lock = open((tmp / "com.halvik.tovra.lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
            _exit(1);
        }
        char byte;
        (void)!read(release[0], &byte, 1);
        _exit(0);
    }
    close(release[0]);
    ASSERT_TRUE(test::eventually([&] {
        const int probe = open((tmp / "com.halvik.tovra.lock").c_str(), O_RDWR | O_CREAT, 0600);
        const bool held = flock(probe, LOCK_EX | LOCK_NB) != 0;
        close(probe);
        return held;
    }));
    {
        SCOPED_TRACE("lock held, never answering");
        EXPECT_EQ(wait_while_serving(later_start(tmp, 500ms)), 1);
    }
    {
        SCOPED_TRACE("lock let go while the later start waits");
        const pid_t later = later_start(tmp, 20s);
        std::this_thread::sleep_for(300ms);
        (void)!write(release[1], "x", 1); // the instance holding it ends
        EXPECT_EQ(wait_while_serving(later), 2);
        waitpid(holder, nullptr, 0);
    }
    close(release[1]);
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
    const auto listening = next->listen([](platform::Handover) {});
    EXPECT_EQ(wait_while_serving(later_start(tmp)), 0);
}

TEST(SingleInstance, ListeningEndsWithItsOwner) {
    TempDir tmp;
    auto first = SingleInstance::acquire(kName, {}, tmp.path());
    ASSERT_EQ(first->role(), SingleInstance::Role::first);
    int calls = 0;
    {
        const auto listening = first->listen([&](platform::Handover) { ++calls; });
        EXPECT_EQ(wait_while_serving(later_start(tmp)), 0);
    }
    // No source is left pointing at the ended listener: a later start now goes unanswered.
    EXPECT_EQ(wait_while_serving(later_start(tmp, 500ms)), 1);
    for (int i = 0; i < 10; ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(calls, 1);
}

TEST(Handover, ActivationTokenComesFromTheEnvironment) {
    struct Case {
        const char* activation;
        const char* startup_id;
        const char* expected;
    };
    const char* saved_activation = std::getenv("XDG_ACTIVATION_TOKEN");
    const char* saved_startup = std::getenv("DESKTOP_STARTUP_ID");
    const std::string keep_activation = saved_activation ? saved_activation : "";
    const std::string keep_startup = saved_startup ? saved_startup : "";
    for (const Case c : {Case{"wayland-token", "x11-id_TIME1", "wayland-token"},
                         Case{nullptr, "x11-id_TIME1", "x11-id_TIME1"},
                         Case{"", "x11-id_TIME1", "x11-id_TIME1"}, Case{nullptr, nullptr, ""}}) {
        for (const auto& [name, value] : {std::pair{"XDG_ACTIVATION_TOKEN", c.activation},
                                          std::pair{"DESKTOP_STARTUP_ID", c.startup_id}}) {
            value ? setenv(name, value, 1) : unsetenv(name);
        }
        char program[] = "tovra", arg[] = "--x";
        char* argv[] = {program, arg, nullptr};
        const auto h = platform::Handover::of_this_start(2, argv);
        EXPECT_EQ(h.activation_token, c.expected);
        EXPECT_EQ(h.args, std::vector<std::string>{"--x"});
    }
    saved_activation ? setenv("XDG_ACTIVATION_TOKEN", keep_activation.c_str(), 1)
                     : unsetenv("XDG_ACTIVATION_TOKEN");
    saved_startup ? setenv("DESKTOP_STARTUP_ID", keep_startup.c_str(), 1)
                  : unsetenv("DESKTOP_STARTUP_ID");
}

} // namespace
