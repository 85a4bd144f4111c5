/*
 * Tests the text conversions at the Windows edge. widen and narrow must round-trip UTF-8 and
 * UTF-16, including an embedded nul and surrogate pairs. widen refuses malformed UTF-8 rather than
 * substituting characters, while narrow turns a lone surrogate into the replacement character.
 * path_from_utf8 keeps non-ASCII characters, system_message gives a single line with an "error N"
 * fallback, and plain_path drops the verbatim prefix only when the plain form names the same
 * object.
 */
#include "platform/windows/plain_path.hpp"
#include "platform/windows/wide.hpp"

#include <gtest/gtest.h>
#include <string>

#include <windows.h>

namespace tovra::platform::win {
namespace {

TEST(TextEdge, Utf8AndUtf16RoundTrip) {
    // The last pair is built with explicit lengths so that the embedded nul is kept; constructing
    // from a bare pointer would stop at it.
    const std::pair<std::string, std::wstring> cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"T\xc3\xb6vra \xe2\x9c\x93", L"T\u00f6vra \u2713"},
        {"\xf0\x9f\x9a\x80 rocket", L"\U0001F680 rocket"}, // a surrogate pair in UTF-16
        {std::string("nul\0inside", 10), std::wstring(L"nul\0inside", 10)},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(widen(utf8), utf16) << utf8;
        EXPECT_EQ(narrow(utf16), utf8) << utf8;
    }
}

TEST(TextEdge, InvalidUtf8IsRefusedNotGuessed) {
    for (const std::string bad : {"\xff", "ab\xc3", "\xc0\xaf", "\xed\xa0\x80", "\x80x"}) {
        EXPECT_FALSE(widen(bad)) << bad;
        // path_from_utf8 signals a refused string with an empty path.
        EXPECT_TRUE(path_from_utf8(bad).empty()) << bad;
    }
}

TEST(TextEdge, UnpairedSurrogateBecomesReplacementCharacter) {
    EXPECT_EQ(narrow(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\xef\xbf\xbd" "b");
}

TEST(TextEdge, PathsFromUtf8KeepEveryCharacter) {
    const auto p = path_from_utf8("C:\\Users\\J\xc3\xb6rg\\\xe2\x9c\x93");
    EXPECT_EQ(p.wstring(), L"C:\\Users\\J\u00f6rg\\\u2713");
    EXPECT_EQ(p.string(), "C:\\Users\\J\xc3\xb6rg\\\xe2\x9c\x93");
}

TEST(TextEdge, SystemMessagesAreOneLine) {
    const std::string text = system_message(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, "error 2");
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // 0x1234abcd is 305441741 in decimal; a code with no system text falls back to "error "
    // followed by the decimal number.
    EXPECT_EQ(system_message(0x1234abcd), "error 305441741");
}

TEST(PlainPath, DropsTheVerbatimPrefixOnlyWhenThePathStaysTheSame) {
    // 300 characters is past the classic 260-character path limit, so that case must keep its
    // prefix.
    const std::wstring long_part(300, L'a');
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"\\\\?\\C:\\Program Files\\Tovra", L"C:\\Program Files\\Tovra"},
        {L"\\\\?\\C:\\", L"C:\\"},
        {L"\\\\?\\c:\\x\\", L"c:\\x\\"},
        {L"\\\\?\\UNC\\server\\share\\dir", L"\\\\server\\share\\dir"},
        {L"C:\\already\\plain", L"C:\\already\\plain"},
        {L"relative\\path", L"relative\\path"},
        // Kept verbatim: the plain form would name something else or nothing.
        {L"\\\\?\\C:\\dir.\\x", L"\\\\?\\C:\\dir.\\x"},
        {L"\\\\?\\C:\\dir \\x", L"\\\\?\\C:\\dir \\x"},
        {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
        {L"\\\\?\\C:\\a\\\\b", L"\\\\?\\C:\\a\\\\b"},
        {L"\\\\?\\C:\\NUL", L"\\\\?\\C:\\NUL"},
        {L"\\\\?\\C:\\dir\\con.txt", L"\\\\?\\C:\\dir\\con.txt"},
        {L"\\\\?\\C:\\COM1\\x", L"\\\\?\\C:\\COM1\\x"},
        {L"\\\\?\\C:\\lpt\u00b9", L"\\\\?\\C:\\lpt\u00b9"},
        {L"\\\\?\\C:\\a?b", L"\\\\?\\C:\\a?b"},
        {L"\\\\?\\C:\\a/b", L"\\\\?\\C:\\a/b"},
        {L"\\\\?\\C:\\" + long_part, L"\\\\?\\C:\\" + long_part},
        {L"\\\\?\\UNC\\server\\share\\nul", L"\\\\?\\UNC\\server\\share\\nul"},
        {L"\\\\?\\Volume{0b1e4d9a-0000-0000-0000-100000000000}\\x",
         L"\\\\?\\Volume{0b1e4d9a-0000-0000-0000-100000000000}\\x"},
        // Names that merely begin like devices are ordinary names.
        {L"\\\\?\\C:\\console\\COM10\\nullish", L"C:\\console\\COM10\\nullish"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(plain_path(in), out) << narrow(in);
    }
}

} // namespace
} // namespace tovra::platform::win
