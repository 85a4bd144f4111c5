#include "platform/windows/instance.hpp"
#include "win_test_support.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace fs = std::filesystem;
using namespace tovra;
using platform::Handover;
using platform::win::Instance;

namespace {

// A name of this test run alone, so that runs and tests never meet.
std::string unique_name(const char* what) {
    return std::string("com.halvik.tovra.test-") + what + "-" +
           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
}

TEST(HandoverWire, RoundTripsAndRefusesAnythingElse) {
    const Handover h{"C:\\Users\\T\xc3\xb6vra", {"--open", "two words", "quote\"d", ""}};
    const auto back = platform::win::decode_handover(platform::win::encode_handover(h));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cwd, h.cwd);
    EXPECT_EQ(back->args, h.args);
    for (const char* bad : {"", "{", "[]", "{\"cwd\":\"x\"}", "{\"cwd\":1,\"args\":[]}",
                            "{\"cwd\":\"x\",\"args\":[1]}", "{\"cwd\":\"x\",\"args\":\"a\"}"}) {
        EXPECT_FALSE(platform::win::decode_handover(bad)) << bad;
    }
}

// The first instance takes hand-overs only once it listens; until then a later start is told it
// did not answer rather than left waiting or started as a second first.
TEST(Instance, LaterStartsHandOverToTheFirstOnceItListens) {
    const auto name = unique_name("inproc");
    auto first = Instance::acquire(name, {});
    ASSERT_EQ(first->role(), Instance::Role::first);

    auto early = Instance::acquire(name, {"C:\\early", {"x"}}, std::chrono::milliseconds(300));
    EXPECT_EQ(early->role(), Instance::Role::not_answering);

    std::mutex m;
    std::vector<Handover> taken;
    first->listen([&](Handover h) {
        std::lock_guard lock(m);
        taken.push_back(std::move(h));
    });
    const Handover later{"C:\\w\xc3\xb6rk", {"--flag", "x y"}};
    auto second = Instance::acquire(name, later, std::chrono::seconds(10));
    EXPECT_EQ(second->role(), Instance::Role::handed_over);
    // The answer goes out before the hand-over is passed on.
    const auto count = [&] {
        std::lock_guard lock(m);
        return taken.size();
    };
    ASSERT_TRUE(test::eventually([&] { return count() > 0; }));
    Sleep(100);
    std::lock_guard lock(m);
    ASSERT_EQ(taken.size(), 1u) << "the early start's message is not taken later";
    EXPECT_EQ(taken[0].cwd, later.cwd);
    EXPECT_EQ(taken[0].args, later.args);
}

// Someone already serving the pipe's name cannot receive this user's hand-overs: the start runs
// standalone instead of listening behind them.
TEST(Instance, APipeNameTakenByAnotherServerIsNotShared) {
    if (test::running_under_wine()) {
        GTEST_SKIP() << "Wine 8.0 ignores FILE_FLAG_FIRST_PIPE_INSTANCE";
    }
    const auto name = unique_name("squat");
    const auto path = Instance::pipe_path(name);
    ASSERT_TRUE(path);
    platform::win::Handle squatter(CreateNamedPipeW(path->c_str(), PIPE_ACCESS_DUPLEX,
                                                    PIPE_TYPE_MESSAGE, PIPE_UNLIMITED_INSTANCES,
                                                    4096, 4096, 0, nullptr));
    ASSERT_TRUE(squatter);
    auto start = Instance::acquire(name, {});
    EXPECT_EQ(start->role(), Instance::Role::standalone);
}

TEST(Instance, HandOverBetweenProcessesAndANewFirstAfterTheFirstEnds) {
    test::TempDir tmp;
    const auto name = unique_name("procs");
    const auto program = test::helper("stand_in_instance");
    const auto record = tmp / "first.txt";
    const std::wstring base = L"\"" + platform::win::widen(name).value() + L"\" \"" +
                              record.wstring() + L"\"";

    auto first = test::start_program(program, base);
    ASSERT_TRUE(first);
    ASSERT_TRUE(test::eventually([&] { return !test::read_text(record).empty(); }));
    EXPECT_EQ(test::read_text(record), "role=first\n");

    EXPECT_EQ(test::run_program(program, base + L" --open \"x y \u00fc\" \"\""), 0);
    ASSERT_TRUE(test::eventually(
        [&] { return test::read_text(record).find("end\n") != std::string::npos; }));
    wchar_t cwd[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    EXPECT_EQ(test::read_text(record), "role=first\ncwd=" +
                                           platform::win::narrow(std::wstring_view(cwd, n)) +
                                           "\narg=--open\narg=x y \xc3\xbc\narg=\nend\n");

    // Ended from outside, the first leaves nothing behind that would turn the next start away.
    ASSERT_TRUE(TerminateProcess(first.get(), 9));
    ASSERT_TRUE(test::ends_within(first, std::chrono::seconds(10)));
    const auto record2 = tmp / "second.txt";
    auto next = test::start_program(program, L"\"" + platform::win::widen(name).value() + L"\" \"" +
                                                 record2.wstring() + L"\"");
    ASSERT_TRUE(test::eventually([&] { return !test::read_text(record2).empty(); }));
    EXPECT_EQ(test::read_text(record2), "role=first\n");
    TerminateProcess(next.get(), 9);
}

} // namespace
