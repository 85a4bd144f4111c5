#include "commands/core_connection.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace tovra::commands {
namespace {

using namespace std::chrono_literals;
using supervisor::Core;
using supervisor::CoreConnection;

const CoreConnection kConnection{"http://127.0.0.1:41234", std::string(64, 'a'),
                                 std::string(64, 'b')};

TEST(CoreConnection, CallsWhileStartingGetTheSameConnection) {
    Core core;
    auto call = [&] { return core_connection(core, 10s); };
    auto first = std::async(std::launch::async, call);
    auto second = std::async(std::launch::async, call);
    std::this_thread::sleep_for(60ms);
    // Publishing takes the lock the waiting calls wait on: they must not hold it while waiting.
    core.publish(kConnection);
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*a, kConnection);
    EXPECT_EQ(*b, kConnection);
    // A call after start-up answers the same at once.
    EXPECT_EQ(core_connection(core, 0ms), kConnection);
}

TEST(CoreConnection, StartFailureFailsEveryCallAtOnce) {
    Core core;
    const std::string missing = "The Tovra core binary is missing from this installation.";
    core.publish(missing);
    for (int i = 0; i < 3; ++i) {
        auto began = std::chrono::steady_clock::now();
        auto result = core_connection(core, 30s);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), missing);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << "waited despite a final failure";
    }
}

TEST(CoreConnection, GivesUpWithStartingAfterTheWait) {
    Core core;
    auto began = std::chrono::steady_clock::now();
    auto result = core_connection(core, 150ms);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "starting");
    EXPECT_GE(std::chrono::steady_clock::now() - began, 150ms);
    // Still starting: the next call waits again on its own.
    EXPECT_EQ(core_connection(core, 30ms).error(), "starting");
}

TEST(CoreConnection, AStopEndsTheWaitWithStarting) {
    Core core;
    std::stop_source closing;
    auto call = std::async(std::launch::async,
                           [&] { return core_connection(core, 30s, closing.get_token()); });
    std::this_thread::sleep_for(30ms);
    const auto began = std::chrono::steady_clock::now();
    closing.request_stop();
    EXPECT_EQ(call.get().error(), "starting");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "the stop did not wake the wait";
    EXPECT_FALSE(core.result()) << "a stop is not an outcome";
}

TEST(CoreConnection, FailurePublishedDuringTheWaitEndsIt) {
    Core core;
    auto call = std::async(std::launch::async, [&] { return core_connection(core, 10s); });
    std::this_thread::sleep_for(30ms);
    core.publish(std::string("The Tovra core did not answer its health check in time."));
    EXPECT_EQ(call.get().error(), "The Tovra core did not answer its health check in time.");
}

TEST(CoreConnection, JsonKeysInOrder) {
    EXPECT_EQ(to_json(kConnection).dump(), R"({"url":"http://127.0.0.1:41234","token":")" +
                                               std::string(64, 'a') + R"(","reviewToken":")" +
                                               std::string(64, 'b') + R"("})");
}

} // namespace
} // namespace tovra::commands
