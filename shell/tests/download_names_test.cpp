/*
 * Tests two download helpers. download_file_name reduces a name suggested for a download to one
 * plain file name, and falls back to "download" when nothing usable is left. free_download_path
 * joins a name to a folder and numbers it until a caller-supplied predicate no longer reports the
 * path as taken. The predicate stands in for the file system, so the numbering can be checked
 * without touching disk.
 */
#include "platform/download_names.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace tovra::platform {
namespace {

// One table row: the name a page suggests and the name expected to be saved, kept as C strings so
// the table can list plain literals.
struct NameCase {
    const char* suggested;
    const char* saved;
};

class DownloadFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadFileName, KeepsOnlyAPlainNameInsideTheFolder) {
    // Several rows expect the same output ("download" four times), so the suggested name is
    // streamed to tell a failing row apart.
    EXPECT_EQ(download_file_name(GetParam().suggested), GetParam().saved) << GetParam().suggested;
}

// The rows expect folder parts of either separator to drop out ("/etc/passwd" keeps "passwd"), a
// leading dot to go (".hidden" becomes "hidden"), trailing dots and outer spaces to be trimmed,
// and control characters removed. A result with nothing left, such as "a/b/", "." or "", becomes
// "download". Multibyte bytes in the last row must come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, DownloadFileName,
    ::testing::Values(NameCase{"tovra-audit.csv", "tovra-audit.csv"},
                      NameCase{"report 2026.csv", "report 2026.csv"},
                      // Separators of either kind never lead out of the folder.
                      NameCase{"../../.bashrc", "bashrc"}, NameCase{"/etc/passwd", "passwd"},
                      NameCase{"..\\..\\evil.exe", "evil.exe"}, NameCase{"a/b/", "download"},
                      // Never hidden, never "." or "..", no control characters.
                      NameCase{".hidden", "hidden"}, NameCase{"..", "download"},
                      NameCase{".", "download"}, NameCase{"", "download"},
                      NameCase{"name.csv.", "name.csv"}, NameCase{"  spaced.csv ", "spaced.csv"},
                      NameCase{"line\nbreak\t.csv", "linebreak.csv"},
                      NameCase{"caf\xc3\xa9.csv", "caf\xc3\xa9.csv"}));

TEST(FreeDownloadPath, NumbersTheNameUntilItIsFree) {
    // Built with the platform's separator, so the same case holds on Windows.
    const std::filesystem::path d = "/d";
    // The plain name and its "(1)" variant are both taken, so a request for that name must skip
    // two candidates.
    std::set<std::filesystem::path> existing{d / "tovra-audit.csv", d / "tovra-audit (1).csv"};
    const auto taken = [&](const std::filesystem::path& p) { return existing.contains(p); };
    EXPECT_EQ(free_download_path(d, "other.csv", taken), d / "other.csv");
    // The number goes before the extension: "tovra-audit.csv" and "tovra-audit (1).csv" are taken,
    // so "tovra-audit (2).csv" is the first free one.
    EXPECT_EQ(free_download_path(d, "tovra-audit.csv", taken), d / "tovra-audit (2).csv");
    existing.insert(d / "notes");
    // A name with no extension gets its suffix at the end.
    EXPECT_EQ(free_download_path(d, "notes", taken), d / "notes (1)");
}

TEST(FreeDownloadPath, StopsWhenNothingCanBeChecked) {
    int asked = 0;
    // Reports every path as taken and counts how often it is asked.
    const auto always = [&](const std::filesystem::path&) {
        ++asked;
        return true;
    };
    // When no candidate is ever free, the search still ends and returns the last numbered name,
    // even though that path is also taken.
    EXPECT_EQ(free_download_path("/d", "a.csv", always), std::filesystem::path("/d") / "a (9999).csv");
    EXPECT_EQ(asked, kMaxDownloadSuffix);
}

} // namespace
} // namespace tovra::platform
