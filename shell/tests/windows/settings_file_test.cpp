// The crash-report choice file on Windows: what counts as the file, and how it is replaced.

#include "crash/settings.hpp"
#include "platform/files.hpp"
#include "win_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace tovra;
namespace fs = std::filesystem;

namespace {

class SettingsFile : public ::testing::Test {
  protected:
    // The settings folder sits inside a fresh temporary directory, so each test starts without it,
    // which WritingCreatesTheFolderAndReplacesExactly asserts.
    fs::path dir() const { return tmp / "config" / "com.halvik.tovra"; }
    fs::path file() const { return dir() / "telemetry.json"; }
    void put(const std::string& content) const {
        fs::create_directories(dir());
        std::ofstream(file(), std::ios::binary) << content;
    }
    // A link at the file's name to `target`; false where the system refuses to make one.
    bool link_to(const fs::path& target) const {
        fs::create_directories(dir());
        // The unprivileged flag lets an account without the link privilege try; where the system
        // still refuses, CreateSymbolicLinkW returns zero and the caller skips.
        return CreateSymbolicLinkW(file().c_str(), target.c_str(),
                                   SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
    }
    test::TempDir tmp;
};

TEST_F(SettingsFile, OnlyASmallRegularFileIsRead) {
    struct Case {
        const char* what;
        std::string content;
        std::optional<bool> choice;
    };
    const std::string on = R"({"crashReports":true})";
    // The two size cases pad the same valid object with spaces to exactly kMaxSettingsFile bytes
    // and to one byte more, so the limit itself is accepted and anything longer reads as no
    // choice.
    const Case cases[] = {
        {"the file the shell writes", R"({"crashReports":false})", false},
        {"just within the size limit", on + std::string(crash::kMaxSettingsFile - on.size(), ' '),
         true},
        {"one byte past the size limit",
         on + std::string(crash::kMaxSettingsFile - on.size() + 1, ' '), std::nullopt},
        {"another shape", R"({"crashReports":"yes"})", std::nullopt},
    };
    // put rewrites the same file on each round, so each case is read on its own.
    for (const Case& c : cases) {
        put(c.content);
        EXPECT_EQ(crash::read_choice(dir()), c.choice) << c.what;
    }
    fs::remove(file());
    EXPECT_EQ(crash::read_choice(dir()), std::nullopt) << "no file";
    // Once removed, the file's name is reused for a directory, which must also read as no choice.
    fs::create_directories(file());
    EXPECT_EQ(crash::read_choice(dir()), std::nullopt) << "a folder at the file's name";
    EXPECT_EQ(crash::read_choice(std::nullopt), std::nullopt) << "no settings folder";
}

// The file is read on the UI thread: a device name must neither block nor fill memory.
TEST_F(SettingsFile, DevicesAreNoFile) {
    // Both names open devices rather than files, and read_small_file must answer nullopt instead
    // of reading from them.
    EXPECT_EQ(platform::read_small_file(L"\\\\.\\NUL", 1024), std::nullopt);
    EXPECT_EQ(platform::read_small_file(L"CONIN$", 1024), std::nullopt);
}

TEST_F(SettingsFile, ALinkIsNeitherReadNorWrittenThrough) {
    std::ofstream(tmp / "precious.json", std::ios::binary) << R"({"crashReports":true})";
    if (!link_to(tmp / "precious.json")) {
        GTEST_SKIP() << "this system refuses symbolic links to this user: "
                     << platform::win::last_error_message();
    }
    // Reading through the link would find true, so nullopt shows the link is not followed.
    EXPECT_EQ(crash::read_choice(dir()), std::nullopt);

    // The write succeeds by putting a regular file in place of the link itself, which leaves the
    // linked target's contents as they were.
    ASSERT_TRUE(crash::write_choice(dir(), false).has_value());
    EXPECT_EQ(test::read_text(tmp / "precious.json"), R"({"crashReports":true})");
    EXPECT_FALSE(fs::is_symlink(file()));
    // The new regular file reads back the choice just written.
    EXPECT_EQ(crash::read_choice(dir()), false);
}

TEST_F(SettingsFile, WritingCreatesTheFolderAndReplacesExactly) {
    ASSERT_FALSE(fs::exists(dir()));
    ASSERT_TRUE(crash::write_choice(dir(), true).has_value());
    EXPECT_EQ(test::read_text(file()), R"({"crashReports":true})");

    // The extra key shows that the write replaces the whole file rather than merging into it.
    put(R"({"crashReports":true,"other":1})");
    ASSERT_TRUE(crash::write_choice(dir(), false).has_value());
    EXPECT_EQ(test::read_text(file()), R"({"crashReports":false})");
    // Nothing of the write is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, WriteFailuresCarryTheSystemsReason) {
    EXPECT_EQ(crash::write_choice(std::nullopt, true).error(),
              "Tovra has no settings folder on this computer.");

    // A folder at the file's name: the new file cannot be renamed over it.
    fs::create_directories(file());
    const auto over_folder = crash::write_choice(dir(), false);
    ASSERT_FALSE(over_folder.has_value());
    // Renaming onto a directory fails with access denied, and the message is the fixed prefix plus
    // that system text.
    EXPECT_EQ(over_folder.error(),
              "Could not save the setting: " + platform::win::system_message(ERROR_ACCESS_DENIED));
    // Only the folder remains, so the failed write left no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);

    // A file where a parent folder should be.
    std::ofstream(tmp / "blocked") << "x";
    // The parent path runs through a regular file, so the folder cannot be made; the exact system
    // code is not pinned, only that some reason follows the prefix.
    const auto blocked = crash::write_choice(tmp / "blocked" / "com.halvik.tovra", true);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().starts_with("Could not save the setting: ")) << blocked.error();
    EXPECT_GT(blocked.error().size(), std::string("Could not save the setting: ").size());
    // The file that blocked the path is left untouched.
    EXPECT_EQ(test::read_text(tmp / "blocked"), "x");
}

} // namespace
