#pragma once

// An installation with a stand-in core, for the supervisor's start-up tests on Linux and on
// Windows. The stand-in behaves as FAKE_CORE_MODE says and records what it was given in
// FAKE_CORE_RECORD ("arg=", "cwd=" and "env=" lines).

#include "supervisor/supervisor.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "win_test_support.hpp"
#else
#include "platform/linux/keeper.hpp"
#include "test_support.hpp"

#include <cstdlib>
#endif

namespace tovra::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
inline constexpr const char* kCoreFile = "korun-server.exe";
inline constexpr const char* kDevCoreFile = "korun-server-x86_64-pc-windows-msvc.exe";
inline constexpr const char* kNodeFile = "node.exe";
inline fs::path stand_in_core() {
    return helper("stand_in_core");
}
inline bool process_alive(std::uint32_t pid) {
    const platform::win::Handle p(OpenProcess(SYNCHRONIZE, FALSE, pid));
    return running(p);
}
#else
inline constexpr const char* kCoreFile = "korun-server";
inline constexpr const char* kDevCoreFile = "korun-server-x86_64-unknown-linux-gnu";
inline constexpr const char* kNodeFile = "node";
inline fs::path stand_in_core() {
    return TOVRA_FAKE_CORE;
}
inline bool process_alive(pid_t pid) {
    return alive(pid);
}
inline void set_env(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}
inline void unset_env(const std::string& name) {
    unsetenv(name.c_str());
}
#endif

// Puts the stand-in core at `at`: a link on Linux, a copy on Windows (a link there needs a right
// an ordinary user lacks).
inline void install_core(const fs::path& at) {
    fs::create_directories(at.parent_path());
#ifdef _WIN32
    fs::copy_file(stand_in_core(), at);
#else
    fs::create_symlink(stand_in_core(), at);
#endif
}

// What the stand-in core wrote about itself.
struct Record {
    std::vector<std::string> args;
    std::string cwd;
    std::map<std::string, std::string> env;
    std::vector<std::string> env_lines; // "NAME=value", as the core's block held them
};

inline Record read_record(const fs::path& p) {
    Record r;
    std::istringstream in(read_text(p));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("arg=")) {
            r.args.push_back(line.substr(4));
        } else if (line.starts_with("cwd=")) {
            r.cwd = line.substr(4);
        } else if (line.starts_with("env=")) {
            const auto eq = line.find('=', 5); // a name may begin with '=' on Windows
            r.env[line.substr(4, eq - 4)] = line.substr(eq + 1);
            r.env_lines.push_back(line.substr(4));
        }
    }
    return r;
}

// The waits shortened. Under Wine a process takes far longer to start, so the health limit
// leaves it more room there.
inline app::Timings short_timings() {
    app::Timings t;
#ifdef _WIN32
    t.health_limit = 5'000ms;
#else
    t.health_limit = 1'500ms;
#endif
    t.health_spacing = 50ms;
    t.connect_timeout = 500ms;
    t.receive_timeout = 300ms;
    t.health_attempt_limit = 800ms;
    return t;
}

// An installation: the shell's folder holds the stand-in as the core.
class SupervisorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install_core(shell_dir() / kCoreFile);
        set_env("FAKE_CORE_RECORD", record_path().string());
        unset_env("FAKE_CORE_MODE");
        unset_env("FAKE_CORE_CHILDREN");
#ifndef _WIN32
        // As installed: the keeper program keeps the job (the job tests cover the fallback).
        platform::use_keeper_program(TOVRA_KEEPER_BINARY);
#endif
    }
    void TearDown() override {
        if (auto p = core.take_process()) {
            supervisor::stop(*p);
        }
        unset_env("FAKE_CORE_RECORD");
        unset_env("FAKE_CORE_MODE");
        unset_env("FAKE_CORE_CHILDREN");
#ifndef _WIN32
        platform::use_keeper_program(std::nullopt);
#endif
    }

    fs::path shell_dir() const {
        return tmp / "install";
    }
    fs::path record_path() const {
        return tmp / "record.txt";
    }
    supervisor::StartInputs inputs() const {
        return {.shell_dir = shell_dir(),
                .resource_dir = shell_dir(),
                .local_data_dir = tmp / "data" / "com.halvik.tovra",
                .telemetry = false};
    }

    supervisor::Core::Result run(const supervisor::StartInputs& in) {
        supervisor::run(core, in, short_timings(),
                        [this](std::string_view text) { reported.emplace_back(text); });
        auto result = core.result();
        EXPECT_TRUE(result) << "start-up ended without an outcome";
        return result ? *result : supervisor::Core::Result(std::string("no outcome"));
    }

    TempDir tmp;
    supervisor::Core core;
    std::vector<std::string> reported;
};

} // namespace tovra::test
