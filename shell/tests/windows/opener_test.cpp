#include "platform/opener.hpp"
#include "win_test_support.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tovra;

namespace {

// A URL scheme of this user whose handler is the stand-in core, which records its arguments:
// what the opener hands over arrives whole, with no browser involved.
class OpenerTest : public ::testing::Test {
  protected:
    // Windows merges the user's Software\Classes into the classes root; Wine 8.0's ShellExecute
    // reads only the machine's classes, so under Wine the scheme goes there.
    HKEY root() const { return test::running_under_wine() ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER; }
    const wchar_t* key_name() const {
        return test::running_under_wine() ? L"tovra-opener-test"
                                          : L"Software\\Classes\\tovra-opener-test";
    }

    void SetUp() override {
        const std::wstring command =
            L"\"" + test::helper("stand_in_core").wstring() + L"\" --opened \"%1\"";
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root(), key_name(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                       sizeof(wchar_t));
        HKEY open = nullptr;
        RegCreateKeyExW(key, L"shell\\open\\command", 0, nullptr, 0, KEY_WRITE, nullptr, &open,
                        nullptr);
        RegSetValueExW(open, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(open);
        RegCloseKey(key);
        test::set_env("FAKE_CORE_MODE", "exit:0");
        test::set_env("FAKE_CORE_RECORD", record().string());
    }
    void TearDown() override {
        RegDeleteTreeW(root(), key_name());
        test::unset_env("FAKE_CORE_MODE");
        test::unset_env("FAKE_CORE_RECORD");
    }
    fs::path record() const { return tmp / "opened.txt"; }

    test::TempDir tmp;
};

TEST_F(OpenerTest, AddressReachesItsHandlerWhole) {
    const std::string url = "tovra-opener-test://host/T\xc3\xb6vra?a=1&b=%22x%22#frag";
    ASSERT_TRUE(platform::open_uri(url));
    ASSERT_TRUE(test::eventually([&] { return fs::exists(record()); }));
    ASSERT_TRUE(test::eventually(
        [&] { return !test::record_value(test::read_text(record()), "pid").empty(); }));
    const std::string text = test::read_text(record());
    EXPECT_NE(text.find("arg=--opened\narg=" + url + "\n"), std::string::npos) << text;
}

TEST_F(OpenerTest, AnythingButAnAddressIsRefusedUnopened) {
    const std::string program = test::helper("stand_in_core").string();
    for (const std::string& target : {
             program,                                  // a program by its path
             std::string("C:\\Windows\\notepad.exe"),  // a drive letter is no scheme
             std::string("stand_in_core"),             // a name found on the search path
             std::string(""),
             std::string("tovra-opener-test://\xff"),  // not UTF-8
             std::string("tovra-unregistered-scheme:x"), // nothing handles it
         }) {
        EXPECT_FALSE(platform::open_uri(target)) << target;
    }
    Sleep(500);
    EXPECT_FALSE(fs::exists(record()));
}

} // namespace
