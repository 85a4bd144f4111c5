#include "platform/windows/job.hpp"
#include "supervisor/messages.hpp"
#include "win_test_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <shellapi.h>

namespace fs = std::filesystem;
using namespace tovra;
using platform::win::JobProcess;

namespace {

// ---- Command line and environment block ---------------------------------------------------

std::vector<std::wstring> parsed(const std::wstring& line) {
    // Splits the line with the system's own parser, so command_line is checked against what a
    // started program actually receives.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    std::vector<std::wstring> out(argv, argv + argc);
    // The array from CommandLineToArgvW is one LocalAlloc block, freed once the strings have been
    // copied out.
    LocalFree(argv);
    return out;
}

TEST(CommandLine, EveryArgumentReadsBackUnchanged) {
    // Covers the cases where quoting rules differ: an empty argument, tabs and spaces, embedded
    // quotes, backslashes before a quote or before the closing quote, a UNC prefix and non-ASCII
    // text.
    const std::vector<std::wstring> args{
        L"--port", L"", L"two words", L"tab\there", L"say \"hi\"", L"\"",
        L"C:\\dir\\", L"C:\\dir with space\\", L"a\\\\\"b", L"\\\\server\\share",
        L"back\\slash", L"T\u00f6vra \u6f22\u5b57", L"trailing\\\\"};
    const std::wstring program = L"C:\\Program Files\\Tovra\\korun-server.exe";
    const auto back = parsed(platform::win::command_line(program, args));
    // One extra element, because the program path comes back as argument 0.
    ASSERT_EQ(back.size(), args.size() + 1);
    EXPECT_EQ(back[0], program);
    for (std::size_t i = 0; i < args.size(); ++i) {
        EXPECT_EQ(back[i + 1], args[i]) << "argument " << i;
    }
}

// The expected order compares names ignoring case: '=' sorts before letters, so "=C:" comes first;
// "A" sorts before "a_b" as its shorter prefix; "name" sorts before "PATH".
TEST(EnvironmentBlock, SortedByNameWithoutCaseAndDoublyEnded) {
    const auto block = platform::win::environment_block(
        {"b=2", "A=1", "=C:=C:\\x", "a_b=3", "PATH=C:\\bin;D:\\", "name=T\xc3\xb6vra"});
    ASSERT_TRUE(block);
    std::vector<std::wstring> entries;
    // Each entry ends in its own NUL, and the loop stops at the empty entry that closes the block.
    for (const wchar_t* e = block->c_str(); *e; e += wcslen(e) + 1) {
        entries.emplace_back(e);
    }
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"=C:=C:\\x", L"A=1", L"a_b=3", L"b=2",
                                                  L"name=T\u00f6vra", L"PATH=C:\\bin;D:\\"}));
    // The last entry's terminator plus the block's terminator give the two NULs; an empty list
    // gives nothing but those two.
    EXPECT_TRUE(block->ends_with(std::wstring(L"\0\0", 2)));
    EXPECT_EQ(platform::win::environment_block({}), std::wstring(L"\0\0", 2));
}

TEST(EnvironmentBlock, RefusesEntriesItCannotPassOnFaithfully) {
    // A missing '=', an empty name, a byte that is not valid UTF-8 and an embedded NUL (the length
    // 7 keeps it) are each refused, even next to a valid entry.
    for (const std::string& bad : {std::string("NAME"), std::string("=x"),
                                   std::string("BAD=\xff"), std::string("NUL=a\0b", 7)}) {
        EXPECT_FALSE(platform::win::environment_block({"OK=1", bad})) << bad;
    }
}

// ---- Processes in a job -------------------------------------------------------------------

class JobTest : public ::testing::Test {
  protected:
    // These variables are set in this test process by some tests, and children started later would
    // inherit them, so they are removed after each test.
    void TearDown() override {
        for (const char* name : {"FAKE_CORE_MODE", "FAKE_CORE_RECORD", "FAKE_CORE_CHILDREN"}) {
            test::unset_env(name);
        }
    }

    // The stand-in core with `env` as its whole environment.
    platform::LaunchSpec core(std::vector<std::string> env) const {
        platform::LaunchSpec spec;
        spec.program = test::helper("stand_in_core");
        // A space, a quote and a trailing backslash in the arguments test the quoting end to end
        // through the core's own record.
        spec.args = {"--port", "1", "two words", "quote\"d\\"};
        // The system folder lets the process load its system libraries.
        wchar_t root[MAX_PATH];
        // SystemRoot is added because spec.env replaces the whole environment and would otherwise
        // lack it.
        const DWORD n = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
        env.push_back("SystemRoot=" + platform::win::narrow(std::wstring_view(root, n)));
        spec.env = std::move(env);
        return spec;
    }

    // Pids of the core's child and its orphaned grandchild, with handles taken while they run.
    struct Tree {
        std::vector<platform::win::Handle> processes;
    };
    Tree children(const fs::path& file) const {
        Tree tree;
        std::string text;
        // Waits until at least one full line is written, then reads whitespace-separated pids and
        // expects exactly two of them.
        EXPECT_TRUE(test::eventually([&] {
            text = test::read_text(file);
            return text.find('\n') != std::string::npos;
        }));
        std::istringstream in(text);
        for (std::uint32_t pid = 0; in >> pid;) {
            tree.processes.push_back(test::watch_process(pid));
            EXPECT_TRUE(test::running(tree.processes.back())) << pid;
        }
        EXPECT_EQ(tree.processes.size(), 2u) << text;
        return tree;
    }

    test::TempDir tmp;
};

TEST_F(JobTest, StartsHiddenInTheJobWithExactlyItsArgumentsFolderAndEnvironment) {
    // Set only in this process and removed right after the launch; its absence from the record
    // shows the spec's environment was used alone.
    test::set_env("TOVRA_NOT_PASSED", "1");
    const fs::path work = tmp / fs::path(L"w\u00f6rk dir");
    fs::create_directories(work);
    const fs::path record = tmp / "record.txt";
    auto spec = core({"FAKE_CORE_MODE=exit:0", "FAKE_CORE_RECORD=" + record.string(),
                      "TOVRA_API_TOKEN=abc"});
    spec.cwd = work;
    auto p = JobProcess::launch(spec);
    test::unset_env("TOVRA_NOT_PASSED");
    ASSERT_TRUE(p) << p.error();
    EXPECT_TRUE(p->in_job());
    ASSERT_TRUE(test::eventually([&] { return p->exit_code().has_value(); }));
    EXPECT_EQ(p->exit_code(), 0u);

    const std::string text = test::read_text(record);
    EXPECT_NE(text.find("arg=--port\narg=1\narg=two words\narg=quote\"d\\\n"), std::string::npos)
        << text;
    EXPECT_EQ(test::record_value(text, "cwd"), work.string());
    EXPECT_EQ(test::record_value(text, "console"), "none");
    EXPECT_EQ(test::record_value(text, "in_job"), "yes");
    EXPECT_EQ(test::record_value(text, "pid"), std::to_string(p->pid()));
    EXPECT_NE(text.find("env=TOVRA_API_TOKEN=abc\n"), std::string::npos);
    EXPECT_EQ(text.find("TOVRA_NOT_PASSED"), std::string::npos) << "the environment is complete";
}

TEST_F(JobTest, AProgramThatCannotStartReportsTheSystemsReason) {
    auto spec = core({});
    spec.program = tmp / "missing.exe";
    const auto p = JobProcess::launch(spec);
    ASSERT_FALSE(p);
    // The failure text equals the system's message for ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(p.error(), platform::win::system_message(ERROR_FILE_NOT_FOUND));

    spec.program = test::helper("stand_in_core");
    // An argument that is not valid UTF-8 makes the launch fail as well.
    spec.args = {"bad \xff"};
    EXPECT_FALSE(JobProcess::launch(spec));
}

// Codes reach the start-up failure text unchanged; those with the top bit set in hex. 259 is
// STILL_ACTIVE, which must not be taken for a running process.
TEST_F(JobTest, ExitCodesAsTheFailureTextShowsThem) {
    struct Case {
        const char* mode;
        unsigned code;
        const char* status;
    };
    // 259 has to come back as an exit code rather than read as still running; 0xc0000005 and
    // 0xffffffff have the top bit set, so they print in hex.
    for (const Case& c : {Case{"exit:1", 1, "exit code: 1"}, Case{"exit:259", 259, "exit code: 259"},
                          Case{"exit:0xc0000005", 0xc0000005u, "exit code: 0xc0000005"},
                          Case{"exit:0xffffffff", 0xffffffffu, "exit code: 0xffffffff"}}) {
        auto p = JobProcess::launch(core({std::string("FAKE_CORE_MODE=") + c.mode}));
        ASSERT_TRUE(p) << p.error();
        ASSERT_TRUE(test::eventually([&] { return p->exit_code().has_value(); })) << c.mode;
        EXPECT_EQ(p->exit_code(), c.code) << c.mode;
        EXPECT_EQ(supervisor::format_exit_status(*p->exit_code()), c.status);
    }
}

TEST_F(JobTest, RunningProcessHasNoExitCode) {
    auto p = JobProcess::launch(core({"FAKE_CORE_MODE=sleep"}));
    ASSERT_TRUE(p) << p.error();
    // Gives the sleeping core time to settle before the check that it still has no exit code.
    Sleep(200);
    EXPECT_FALSE(p->exit_code());
    // Stopped here so that the sleeping core does not outlive the test.
    p->stop();
}

// Stop and dropping the last owner both end the core, its child and a grandchild whose parent
// has already exited, so that no parent link leads to it.
TEST_F(JobTest, StopAndDroppingEndTheWholeTree) {
    // One pass for each way of ending: first stop, then dropping the last owner.
    for (const bool by_stop : {true, false}) {
        const fs::path kids = tmp / (by_stop ? "stop.txt" : "drop.txt");
        auto p = JobProcess::launch(core({"FAKE_CORE_MODE=sleep",
                                          "FAKE_CORE_CHILDREN=" + kids.string()}));
        ASSERT_TRUE(p) << p.error();
        const auto core_process = test::watch_process(p->pid());
        auto tree = children(kids);
        if (by_stop) {
            p->stop();
            EXPECT_FALSE(test::running(core_process)) << "stop returns once the core has ended";
            // A second stop on an ended tree must do nothing and not fail.
            p->stop(); // again: nothing left to do
        } else {
            // The moved-to local is destroyed at the end of this block, and that destruction is
            // what ends the tree.
            JobProcess dropped = std::move(*p);
        }
        EXPECT_TRUE(test::ends_within(core_process, std::chrono::seconds(10)));
        for (const auto& h : tree.processes) {
            EXPECT_TRUE(test::ends_within(h, std::chrono::seconds(10))) << (by_stop ? "stop" : "drop");
        }
    }
}

// The platform's process interface, as the supervisor uses it, runs on the same job.
TEST_F(JobTest, ManagedProcessStopsTheTreeAndReleaseStopsNothing) {
    const fs::path kids = tmp / "managed.txt";
    auto p = platform::launch_in_job(
        core({"FAKE_CORE_MODE=sleep", "FAKE_CORE_CHILDREN=" + kids.string()}));
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->keeper(), -1);
    const auto core_process = test::watch_process(static_cast<std::uint32_t>(p->pid()));
    ASSERT_TRUE(test::running(core_process));
    auto tree = children(kids);
    // No exit code while the core sleeps.
    EXPECT_FALSE(platform::exit_code(*p));
    platform::stop(*p);
    EXPECT_FALSE(test::running(core_process));
    for (const auto& h : tree.processes) {
        EXPECT_TRUE(test::ends_within(h, std::chrono::seconds(10)));
    }

    const fs::path left = tmp / "left.txt";
    auto ended = platform::launch_in_job(
        core({"FAKE_CORE_MODE=exit:7", "FAKE_CORE_CHILDREN=" + left.string()}));
    ASSERT_TRUE(ended) << ended.error();
    auto leftovers = children(left);
    ASSERT_TRUE(test::eventually([&] { return platform::exit_code(*ended).has_value(); }));
    EXPECT_EQ(platform::exit_code(*ended), 7u);
    // Releasing after the core has exited with 7 lets its child and grandchild go without stopping
    // them.
    platform::release(std::move(*ended));
    Sleep(200);
    for (const auto& h : leftovers.processes) {
        EXPECT_TRUE(test::running(h)) << "kept for the rest of the shell's life";
        // Nothing else ends the leftovers, so the test terminates them itself.
        TerminateProcess(h.get(), 0);
    }
}

// The shell ended from outside (as the task manager does) takes the core's tree with it; also
// what a core left behind after it exited on its own and was let go.
TEST_F(JobTest, TerminatingTheShellEndsTheCoreAndItsGrandchild) {
    for (const bool released : {false, true}) {
        const fs::path kids = tmp / (released ? "released.txt" : "running.txt");
        const fs::path pid_file = tmp / (released ? "released.pid" : "running.pid");
        // Set in this process so that stand_in_shell, and the core it starts, inherit them.
        test::set_env("FAKE_CORE_MODE", released ? "exit:0" : "sleep");
        test::set_env("FAKE_CORE_CHILDREN", kids.string());
        std::wstring args = L"\"" + pid_file.wstring() + L"\"";
        if (released) {
            // With --release the shell lets go of the core after it exits, which tests that the
            // released tree still ends along with the shell.
            args += L" --release";
        }
        auto shell = test::start_program(test::helper("stand_in_shell"), args);
        ASSERT_TRUE(shell);
        ASSERT_TRUE(test::eventually([&] { return !test::read_text(pid_file).empty(); }));
        // The shell writes the core's pid to the file, and the test reads it once the file is no
        // longer empty.
        const auto core_pid = std::stoul(test::read_text(pid_file));
        auto tree = children(kids);
        const auto core_process = test::watch_process(core_pid);
        if (released) {
            EXPECT_FALSE(test::running(core_process)) << "it exited before it was let go";
            Sleep(200);
            for (const auto& h : tree.processes) {
                EXPECT_TRUE(test::running(h)) << "letting go stops nothing";
            }
        }

        // Ends the shell from outside with code 9, so the shell gets no chance to stop its core.
        ASSERT_TRUE(TerminateProcess(shell.get(), 9));
        EXPECT_TRUE(test::ends_within(core_process, std::chrono::seconds(10)));
        for (const auto& h : tree.processes) {
            EXPECT_TRUE(test::ends_within(h, std::chrono::seconds(10)))
                << (released ? "released" : "running");
        }
    }
}

} // namespace
