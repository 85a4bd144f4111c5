#include "commands/telemetry.hpp"
#include "crash/build_config.hpp"
#include "crash/settings.hpp"
#include "crash/shell_client.hpp"
#include "crash/state.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace tovra::crash {
namespace {

namespace fs = std::filesystem;

class SettingsFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "tovra-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        dir_ = root_ / "config" / "com.halvik.tovra";
    }
    void TearDown() override { fs::remove_all(root_); }

    void put(const std::string& content) {
        fs::create_directories(dir_);
        std::ofstream(dir_ / "telemetry.json", std::ios::binary) << content;
    }
    std::string file() const {
        std::ifstream in(dir_ / "telemetry.json", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path root_;
    fs::path dir_;
};

std::string test_read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ReadCase {
    const char* content;
    std::optional<bool> choice;
};

class SettingsRead : public SettingsFolder, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsRead, OnlyATopLevelBooleanCounts) {
    put(GetParam().content);
    EXPECT_EQ(read_choice(dir_), GetParam().choice) << GetParam().content;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRead,
    ::testing::Values(ReadCase{R"({"crashReports":true})", true},
                      ReadCase{R"({"crashReports":false})", false},
                      ReadCase{R"({ "crashReports" : true, "other": 1 })", true},
                      ReadCase{R"({"crashReports":"yes"})", std::nullopt},
                      ReadCase{R"({"crashReports":1})", std::nullopt},
                      ReadCase{R"({"crashReports":null})", std::nullopt},
                      ReadCase{R"({"nested":{"crashReports":true}})", std::nullopt},
                      ReadCase{R"([{"crashReports":true}])", std::nullopt},
                      ReadCase{"true", std::nullopt}, ReadCase{"{}", std::nullopt},
                      ReadCase{"", std::nullopt}, ReadCase{R"({"crashReports":true)", std::nullopt},
                      ReadCase{"not json", std::nullopt}));

TEST_F(SettingsFolder, NoFolderOrFileReadsAsNoChoice) {
    EXPECT_EQ(read_choice(std::nullopt), std::nullopt);
    EXPECT_EQ(read_choice(dir_), std::nullopt);
    fs::create_directories(dir_ / "telemetry.json"); // a folder where the file should be
    EXPECT_EQ(read_choice(dir_), std::nullopt);
}

// What may stand at the file's name instead of a file the shell wrote. None may block or fill
// memory: the file is read on the UI thread.
TEST_F(SettingsFolder, OnlyASmallRegularFileIsRead) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> place;
        std::optional<bool> choice;
    };
    const Case cases[] = {
        {"link to an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         std::nullopt},
        {"pipe with no writer", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         std::nullopt},
        {"valid choice padded past the size limit",
         [](const fs::path& f) {
             std::ofstream(f) << R"({"crashReports":true})" << std::string(kMaxSettingsFile, ' ');
         },
         std::nullopt},
        {"valid choice just within the limit",
         [](const fs::path& f) {
             std::ofstream(f) << R"({"crashReports":true})"
                              << std::string(kMaxSettingsFile - 21, ' ');
         },
         true},
        {"link to a regular file",
         [this](const fs::path& f) {
             std::ofstream(root_ / "kept-elsewhere.json") << R"({"crashReports":false})";
             fs::create_symlink(root_ / "kept-elsewhere.json", f);
         },
         false},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        c.place(dir_ / "telemetry.json");
        EXPECT_EQ(read_choice(dir_), c.choice) << c.name;
    }
}

TEST_F(SettingsFolder, WritingReplacesALinkInsteadOfWritingThroughIt) {
    fs::create_directories(dir_);
    std::ofstream(root_ / "precious.txt") << "not a setting";
    fs::create_symlink(root_ / "precious.txt", dir_ / "telemetry.json");
    ASSERT_TRUE(write_choice(dir_, false).has_value());
    EXPECT_EQ(test_read(root_ / "precious.txt"), "not a setting");
    EXPECT_FALSE(fs::is_symlink(dir_ / "telemetry.json"));
    EXPECT_EQ(file(), R"({"crashReports":false})");
    // Nothing of the write is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsFolder, WritingCreatesTheFolderAndWritesExactly) {
    ASSERT_FALSE(fs::exists(dir_));
    ASSERT_TRUE(write_choice(dir_, false).has_value());
    EXPECT_EQ(file(), R"({"crashReports":false})");
    ASSERT_TRUE(write_choice(dir_, true).has_value());
    EXPECT_EQ(file(), R"({"crashReports":true})");
}

TEST_F(SettingsFolder, WritingReplacesOtherKeys) {
    put(R"({"crashReports":true,"other":1})");
    EXPECT_EQ(read_choice(dir_), true);
    ASSERT_TRUE(write_choice(dir_, true).has_value());
    EXPECT_EQ(file(), R"({"crashReports":true})");
}

TEST_F(SettingsFolder, WriteFailuresCarryTheSystemError) {
    EXPECT_EQ(write_choice(std::nullopt, true).error(),
              "Tovra has no settings folder on this computer.");

    // A file where a parent folder should be: the folder cannot be created, even for root.
    fs::create_directories(root_ / "config");
    std::ofstream(root_ / "config" / "blocked") << "x";
    auto blocked = write_choice(root_ / "config" / "blocked" / "com.halvik.tovra", true);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), "Could not save the setting: Not a directory");

    // A folder where the file should be: the folder exists but the file cannot be written.
    fs::create_directories(dir_ / "telemetry.json");
    auto is_dir = write_choice(dir_, false);
    ASSERT_FALSE(is_dir.has_value());
    EXPECT_EQ(is_dir.error(), "Could not save the setting: Is a directory");
}

TEST_F(SettingsFolder, StateCombinesBuildEnvironmentAndChoice) {
    const std::string dsn = "https://key@ingest.example.com/7";
    const std::string release = "tovra-desktop@3.1.0-rc3";

    // The release configuration: no DSN, so never available, whatever the choice.
    EXPECT_EQ(read_state(dir_, "", false),
              (CrashState{false, std::nullopt, std::nullopt, release}));
    put(R"({"crashReports":true})");
    EXPECT_EQ(read_state(dir_, "", false), (CrashState{false, true, std::nullopt, release}));

    EXPECT_EQ(read_state(dir_, dsn, false), (CrashState{true, true, dsn, release}));
    EXPECT_EQ(read_state(dir_, dsn, true), (CrashState{false, true, std::nullopt, release}));
    put(R"({"crashReports":false})");
    EXPECT_EQ(read_state(dir_, dsn, false), (CrashState{true, false, std::nullopt, release}));
    put(R"({"crashReports":"yes"})");
    EXPECT_EQ(read_state(dir_, dsn, false),
              (CrashState{true, std::nullopt, std::nullopt, release}));
}

TEST(CrashStateJson, KeysInOrderWithNulls) {
    CrashState fresh{false, std::nullopt, std::nullopt, "tovra-desktop@3.1.0-rc3"};
    EXPECT_EQ(
        to_json(fresh).dump(),
        R"({"available":false,"enabled":null,"dsn":null,"release":"tovra-desktop@3.1.0-rc3"})");
    CrashState on{true, true, "https://k@h/1", "tovra-desktop@3.1.0-rc3"};
    EXPECT_EQ(
        to_json(on).dump(),
        R"({"available":true,"enabled":true,"dsn":"https://k@h/1","release":"tovra-desktop@3.1.0-rc3"})");
}

TEST(CrashStateEnvironment, DoNotTrackCountsWhenPresentAtAll) {
    const char* saved = std::getenv("DO_NOT_TRACK");
    std::string before = saved ? saved : "";
    ::unsetenv("DO_NOT_TRACK");
    EXPECT_FALSE(do_not_track_set());
    ::setenv("DO_NOT_TRACK", "1", 1);
    EXPECT_TRUE(do_not_track_set());
    ::setenv("DO_NOT_TRACK", "", 1);
    EXPECT_TRUE(do_not_track_set());
    if (saved) {
        ::setenv("DO_NOT_TRACK", before.c_str(), 1);
    } else {
        ::unsetenv("DO_NOT_TRACK");
    }
}

TEST_F(SettingsFolder, ReleaseSetUpStartsNoClientWhateverTheChoice) {
    if (!kBuildDsn.empty()) {
        GTEST_SKIP() << "this build carries a crash-report DSN";
    }
    put(R"({"crashReports":true})");
    auto state = start_crash_reporting(dir_);
    EXPECT_FALSE(state.available);
    EXPECT_EQ(state.enabled, true);
    EXPECT_EQ(state.dsn, std::nullopt);
    EXPECT_FALSE(shell_reporter().running());
    flush_crash_reporting(std::chrono::milliseconds(10)); // nothing to flush; returns at once
}

// set_telemetry: records the choice and then starts or closes the client to match.
class SetTelemetry : public SettingsFolder {
  protected:
    commands::TelemetryEnv env(std::string dsn, bool dnt = false) {
        commands::TelemetryEnv e;
        e.config_dir = dir_;
        e.build_dsn = std::move(dsn);
        e.do_not_track = dnt;
        e.reporter = &reporter_;
        e.close_limit = std::chrono::milliseconds(200);
        return e;
    }
    Reporter reporter_{[] {
        Reporter::Options o;
        o.dangerous_allow_plain_http_for_tests = true;
        return o;
    }()};
};

TEST_F(SetTelemetry, ReleaseConfigurationRecordsTheChoiceOnly) {
    auto state = commands::set_telemetry(env(""), true);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(*state, (CrashState{false, true, std::nullopt, "tovra-desktop@3.1.0-rc3"}));
    EXPECT_EQ(file(), R"({"crashReports":true})");
    EXPECT_FALSE(reporter_.running());
}

TEST_F(SetTelemetry, StartsAndClosesTheClientWithTheChoice) {
    // Port 9 (discard) is never contacted: no event is captured here.
    const std::string dsn = "http://key@127.0.0.1:9/1";
    auto on = commands::set_telemetry(env(dsn), true);
    ASSERT_TRUE(on.has_value());
    EXPECT_EQ(on->dsn, dsn);
    EXPECT_TRUE(reporter_.running());
    EXPECT_TRUE(commands::set_telemetry(env(dsn), true).has_value()); // already running: kept
    EXPECT_TRUE(reporter_.running());

    auto off = commands::set_telemetry(env(dsn), false);
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(off->dsn, std::nullopt);
    EXPECT_FALSE(reporter_.running());

    ASSERT_TRUE(commands::set_telemetry(env(dsn), true).has_value());
    EXPECT_TRUE(reporter_.running());
    // DO_NOT_TRACK makes the state carry no DSN, so the client is closed.
    ASSERT_TRUE(commands::set_telemetry(env(dsn, true), true).has_value());
    EXPECT_FALSE(reporter_.running());
}

TEST_F(SetTelemetry, FailureLeavesFileAndClientAlone) {
    const std::string dsn = "http://key@127.0.0.1:9/1";
    ASSERT_TRUE(commands::set_telemetry(env(dsn), true).has_value());
    ASSERT_TRUE(reporter_.running());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "telemetry.json");
    auto failed = commands::set_telemetry(env(dsn), false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Could not save the setting: Is a directory");
    EXPECT_TRUE(reporter_.running());
}

} // namespace
} // namespace tovra::crash
