#include "test_support.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tovra;

namespace {

// A child that ends at once, reaped by another thread while this one keeps reading its /proc
// entry: the entry vanishes between an open and its read often enough over many rounds to show a
// reader that throws (libstdc++'s file streams do, with ESRCH).
TEST(TestSupport, ReadingAProcessThatEndsMidReadNeverThrows) {
    for (int round = 0; round < 300; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            _exit(0);
        }
        std::atomic<bool> reaped{false};
        std::thread reaper([&] {
            int status = 0;
            waitpid(pid, &status, 0);
            reaped = true;
        });
        const auto stat_path = "/proc/" + std::to_string(pid) + "/stat";
        EXPECT_NO_THROW({
            while (!reaped) {
                (void)test::alive(pid);
                (void)test::read_text(stat_path);
            }
        });
        reaper.join();
        EXPECT_FALSE(test::alive(pid));
        EXPECT_EQ(test::read_text(stat_path), "");
    }
}

TEST(TestSupport, ALiveProcessReadsAsAliveAndAMissingFileAsEmpty) {
    EXPECT_TRUE(test::alive(getpid()));
    const test::TempDir tmp;
    EXPECT_EQ(test::read_text(tmp / "absent"), "");
}

} // namespace
