/*
 * Checks the per-user folder lookups against the environment variables Windows sets, and checks
 * the folders app::Folders derives from them. Also checks that the executable's folder, when its
 * name holds characters outside the code page, is reported by a child process as UTF-8 and
 * converts back to the same path.
 */
#include "app/folders.hpp"
#include "platform/folders.hpp"
#include "win_test_support.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tovra;

namespace {

// Returns an empty path when the variable is unset (n is 0) or does not fit the buffer. In that
// case the call returns the size needed, which is MAX_PATH or more.
fs::path env_path(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? fs::path(std::wstring(value, n)) : fs::path();
}

// The known-folder API and the variables Windows derives from it agree; the two folders differ.
TEST(Folders, RoamingAndLocalApplicationDataOfThisUser) {
    const auto roaming = platform::user_config_dir();
    const auto local = platform::user_data_dir();
    ASSERT_TRUE(roaming && local);
    EXPECT_TRUE(roaming->is_absolute());
    EXPECT_TRUE(local->is_absolute());
    EXPECT_NE(*roaming, *local);
    // fs::equivalent compares the folders as files rather than as spellings, so differences in
    // case or separators do not matter.
    EXPECT_TRUE(fs::equivalent(*roaming, env_path(L"APPDATA")));
    EXPECT_TRUE(fs::equivalent(*local, env_path(L"LOCALAPPDATA")));

    const auto f = app::Folders::of_this_user();
    EXPECT_EQ(f.config, *roaming / "com.halvik.tovra");
    EXPECT_EQ(f.local_data, *local / "com.halvik.tovra");
    EXPECT_EQ(f.web_storage, *local / "com.halvik.tovra" / "webview");
    // The shell and resource folders are both the folder holding the test executables.
    EXPECT_EQ(f.shell, test::helper("tovra_windows_tests").parent_path());
    EXPECT_EQ(f.resources, f.shell);
}

TEST(Folders, DownloadFolderIsTheUsersOwn) {
    const auto downloads = platform::user_download_dir();
    ASSERT_TRUE(downloads);
    EXPECT_TRUE(downloads->is_absolute());
    const auto profile = env_path(L"USERPROFILE");
    ASSERT_FALSE(profile.empty());
    // A fresh profile keeps it in its default place.
    EXPECT_EQ(*downloads, profile / "Downloads");
}

// The executable's folder reaches the shell as UTF-8, whatever characters its name holds.
TEST(Folders, ExecutableFolderWithCharactersOutsideTheCodePage) {
    test::TempDir tmp;
    // The name mixes Latin-1 letters, a symbol and CJK characters, so it cannot fit a single ANSI
    // code page.
    const fs::path dir = tmp / fs::path(L"T\u00f6vra \u2713 \u6f22\u5b57");
    fs::create_directories(dir);
    const fs::path exe = dir / "stand_in_core.exe";
    fs::copy_file(test::helper("stand_in_core"), exe);
    const fs::path record = tmp / "record.txt";
    test::set_env("FAKE_CORE_MODE", "exit:0");
    test::set_env("FAKE_CORE_RECORD", record.string());
    // The copied program writes exe_dir into the record file, which is read back below.
    const long code = test::run_program(exe, L"--port 1");
    test::unset_env("FAKE_CORE_MODE");
    test::unset_env("FAKE_CORE_RECORD");
    ASSERT_EQ(code, 0);
    const std::string reported = test::record_value(test::read_text(record), "exe_dir");
    EXPECT_EQ(reported, dir.string()); // libstdc++ writes UTF-8 here
    // path_from_utf8 must rebuild the same wide path from the reported bytes.
    EXPECT_EQ(platform::win::path_from_utf8(reported), dir);
}

} // namespace
