// The updater's pure rules: version order, the date of update info, and reading a manifest.

#include "updates/installer_kind.hpp"
#include "updates/manifest.hpp"
#include "updates/pub_date.hpp"
#include "updates/semver.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tovra::updates {
namespace {

// Parses a version and flags a failed parse as a test failure, then returns 0.0.0 so later
// comparisons still run instead of dereferencing an empty result.
Version v(const char* text) {
    auto parsed = Version::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*Version::parse("0.0.0"));
}

// Semantic version precedence: numeric identifiers compare as numbers (2 < 10) and rank below
// alphanumeric ones ("1.0.0-10" < "1.0.0-alpha"). A longer pre-release with an equal prefix is
// higher, and any pre-release is below its release. "rc10" < "rc3" because each is one
// alphanumeric identifier compared as text, and '1' comes before '3'.
TEST(VersionOrder, FollowsReleaseOrder) {
    // Each is older than the next.
    const std::vector<const char*> ascending{
        "0.9.9",      "1.0.0-0",      "1.0.0-1",       "1.0.0-2",
        "1.0.0-10",   "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",      "1.0.1",        "1.2.0",         "1.10.0",
        "3.1.0-rc10", "3.1.0-rc3",    "3.1.0",         "10.0.0",
    };
    // Checks every neighbouring pair both ways so that operator< and operator> are each exercised;
    // the 20 entries give 19 pairs.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1]))
            << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(v(ascending[i + 1]), v(ascending[i]))
            << ascending[i + 1] << " > " << ascending[i];
    }
}

// Build metadata after "+" plays no part in equality or order, yet text() keeps the version as it
// was written.
TEST(VersionOrder, BuildMetadataTakesNoPart) {
    EXPECT_EQ(v("3.1.0+build.7"), v("3.1.0"));
    EXPECT_EQ(v("3.1.0-rc3+a"), v("3.1.0-rc3+b"));
    EXPECT_LT(v("3.1.0-rc3+zzz"), v("3.1.0"));
    EXPECT_EQ(v("3.1.0+x").text(), "3.1.0+x");
}

// Refused: too few or too many components, a "v" prefix, leading zeros in numeric components or
// numeric pre-release identifiers ("3.1.0-01"), empty identifiers, characters outside letters,
// digits and hyphen, surrounding spaces, a minus sign, letters as components, and a component too
// large for its number type.
TEST(VersionOrder, RefusesWhatIsNotASemanticVersion) {
    for (const char* text : {"", "3", "3.1", "3.1.0.0", "v3.1.0", "03.1.0", "3.01.0", "3.1.00",
                             "3.1.0-", "3.1.0-rc..1", "3.1.0-01", "3.1.0+", "3.1.0-rc_1", " 3.1.0",
                             "3.1.0 ", "3.-1.0", "99999999999999999999.0.0", "a.b.c"}) {
        EXPECT_FALSE(Version::parse(text)) << '"' << text << '"';
    }
    // Accepted edge cases: a hyphen inside an identifier, "0a" (alphanumeric, so its leading zero
    // is allowed) and "+001" (build metadata may start with zeros).
    for (const char* text : {"0.0.0", "3.1.0-0", "3.1.0-rc-3", "3.1.0-0a", "3.1.0+001"}) {
        EXPECT_TRUE(Version::parse(text)) << text;
    }
}

// The shown form keeps the date, writes the hour without a leading zero, trims trailing zeros of
// the fraction down to at least ".0" and writes the offset as +hh:mm:ss. Lowercase t and z and a
// space separator are read as well, "-00:00" becomes +00:00:00, fractions beyond nine digits are
// cut to nine, and the leap days of 2024 and 2000 are valid.
TEST(PubDate, ShowsTheTimeInItsOwnOffset) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"2026-03-02T09:05:00Z", "2026-03-02 9:05:00.0 +00:00:00"},
        {"2026-03-02T00:00:00Z", "2026-03-02 0:00:00.0 +00:00:00"},
        {"2026-03-02T23:59:59z", "2026-03-02 23:59:59.0 +00:00:00"},
        {"2026-03-02t09:05:00.5+02:00", "2026-03-02 9:05:00.5 +02:00:00"},
        {"2026-03-02 09:05:00.120-04:30", "2026-03-02 9:05:00.12 -04:30:00"},
        {"2026-03-02T09:05:00.000Z", "2026-03-02 9:05:00.0 +00:00:00"},
        {"2026-03-02T09:05:00.123456789Z", "2026-03-02 9:05:00.123456789 +00:00:00"},
        {"2026-03-02T09:05:00.1234567891Z", "2026-03-02 9:05:00.123456789 +00:00:00"},
        {"2026-03-02T09:05:00-00:00", "2026-03-02 9:05:00.0 +00:00:00"},
        {"2024-02-29T12:00:00Z", "2024-02-29 12:00:00.0 +00:00:00"},
        {"2000-02-29T12:00:00+23:59", "2000-02-29 12:00:00.0 +23:59:00"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(format_pub_date(in), std::optional<std::string>(out)) << in;
    }
}

// Refused: a missing time, seconds or offset, one-digit fields, month 13 or 0, days that do not
// exist (2026-02-29, 1900-02-29 because 1900 is divisible by 100 but not by 400, April 31), hour
// 24, minute 60, second 61, an empty fraction, a one-digit offset hour, offset hour 24 or minute
// 60, trailing text, another separator and the HTTP date form.
TEST(PubDate, RefusesWhatIsNotAnRfc3339Time) {
    for (const char* in : {"",
                           "2026-03-02",
                           "2026-03-02T09:05Z",
                           "2026-03-02T09:05:00",
                           "2026-3-02T09:05:00Z",
                           "2026-13-02T09:05:00Z",
                           "2026-00-02T09:05:00Z",
                           "2026-02-29T09:05:00Z",
                           "1900-02-29T09:05:00Z",
                           "2026-04-31T09:05:00Z",
                           "2026-03-02T24:00:00Z",
                           "2026-03-02T09:60:00Z",
                           "2026-03-02T09:05:61Z",
                           "2026-03-02T09:05:00.Z",
                           "2026-03-02T09:05:00+2:00",
                           "2026-03-02T09:05:00+24:00",
                           "2026-03-02T09:05:00+02:60",
                           "2026-03-02T09:05:00Zjunk",
                           "2026-03-02_09:05:00Z",
                           "Mon, 02 Mar 2026 09:05:00 GMT"}) {
        EXPECT_EQ(format_pub_date(in), std::nullopt) << in;
    }
}

// Every test reads manifests as a shell running 3.1.0-rc3 whose targets are tried in this order,
// the most specific first.
class ManifestReading : public ::testing::Test {
  protected:
    const Version running_ = *Version::parse("3.1.0-rc3");
    const std::vector<std::string> targets_{"linux-x86_64-run", "linux-x86_64"};

    // An error text for a refused manifest; otherwise an empty optional when nothing newer is
    // offered, or the Release to offer.
    std::expected<std::optional<Release>, std::string> read(const std::string& body) const {
        return read_manifest(body, running_, targets_);
    }
    // Puts `platforms` in as raw JSON text, so tests can also pass values that are not objects.
    static std::string with_platforms(const std::string& version, const std::string& platforms) {
        return R"({"version":")" + version + R"(","platforms":)" + platforms + "}";
    }
};

// An equal version, a lower one and one differing only in build metadata all mean "no update"
// rather than an error; "3.1.0-rc10" is older than rc3 by the textual order above.
TEST_F(ManifestReading, OffersOnlyANewerVersion) {
    const std::string entry = R"({"linux-x86_64-run":{"url":"https://h/i.run","signature":"s"}})";
    for (const char* older : {"3.1.0-rc3", "3.1.0-rc2", "3.1.0-rc10", "3.0.9", "3.1.0-rc3+other"}) {
        const auto r = read(with_platforms(older, entry));
        ASSERT_TRUE(r) << older << ": " << r.error();
        EXPECT_FALSE(r->has_value()) << older;
    }
    // Not newer: even a manifest without any download for this platform is no failure.
    const auto same = read(R"({"version":"3.1.0-rc3"})");
    ASSERT_TRUE(same) << same.error();
    EXPECT_FALSE(same->has_value());

    // The windows entry is ignored because it is not among targets_, and pub_date comes back in
    // format_pub_date's form.
    const auto newer = read(R"({"version":"3.1.0","notes":"Fixes.\nMore fixes.",
        "pub_date":"2026-03-02T09:05:00Z","platforms":{
        "windows-x86_64-nsis":{"url":"https://h/setup.exe","signature":"w"},
        "linux-x86_64-run":{"url":"https://h/tovra.run","signature":"sig text"}}})");
    ASSERT_TRUE(newer) << newer.error();
    ASSERT_TRUE(newer->has_value());
    const Release& r = **newer;
    EXPECT_EQ(r.version, "3.1.0");
    EXPECT_EQ(r.notes, "Fixes.\nMore fixes.");
    EXPECT_EQ(r.date, "2026-03-02 9:05:00.0 +00:00:00");
    EXPECT_EQ(r.url, "https://h/tovra.run");
    EXPECT_EQ(r.signature, "sig text");
}

// With both targets present, the first in targets_ wins whatever their order in the JSON. A
// release without notes or pub_date leaves those fields nullopt.
TEST_F(ManifestReading, TakesTheMostSpecificDownload) {
    const auto both = read(with_platforms("3.2.0", R"({
        "linux-x86_64":{"url":"https://h/generic","signature":"g"},
        "linux-x86_64-run":{"url":"https://h/run","signature":"r"}})"));
    ASSERT_TRUE(both && both->has_value());
    EXPECT_EQ((*both)->url, "https://h/run");

    const auto generic = read(
        with_platforms("3.2.0", R"({"linux-x86_64":{"url":"https://h/generic","signature":"g"}})"));
    ASSERT_TRUE(generic && generic->has_value());
    EXPECT_EQ((*generic)->url, "https://h/generic");
    EXPECT_EQ((*generic)->notes, std::nullopt);
    EXPECT_EQ((*generic)->date, std::nullopt);
}

// A malformed answer gets the prefix "the answer is not a valid release manifest:". A well-formed
// manifest without a download for these targets, or with a non-https address, gets its own
// message. A version that is a JSON number reads as "no version", and the search for a download
// stops at the first target present, even when that entry is refused.
TEST_F(ManifestReading, RefusesBadManifestsWithAReason) {
    const std::string ok_entry = R"({"linux-x86_64":{"url":"https://h/i","signature":"s"}})";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<html>502 Bad Gateway</html>",
         "the answer is not a valid release manifest: it is not JSON"},
        {"", "the answer is not a valid release manifest: it is not JSON"},
        {R"(["3.2.0"])", "the answer is not a valid release manifest: it is not a JSON object"},
        {R"({"platforms":{}})", "the answer is not a valid release manifest: it has no version"},
        {R"({"version":3})", "the answer is not a valid release manifest: it has no version"},
        {R"({"version":"v3.2.0"})",
         "the answer is not a valid release manifest: its version \"v3.2.0\" is not a semantic "
         "version"},
        {R"({"version":"3.2.0","notes":["a"],"platforms":)" + ok_entry + "}",
         "the answer is not a valid release manifest: its notes are not text"},
        {R"({"version":"3.2.0","pub_date":"yesterday","platforms":)" + ok_entry + "}",
         "the answer is not a valid release manifest: its pub_date is not an RFC 3339 time"},
        {with_platforms("3.2.0", "[]"),
         "the answer is not a valid release manifest: its platforms are not an object"},
        {R"({"version":"3.2.0"})",
         "the release manifest has no download for this platform (linux-x86_64-run or "
         "linux-x86_64)"},
        {with_platforms("3.2.0",
                        R"({"windows-x86_64-nsis":{"url":"https://h/s.exe","signature":"s"}})"),
         "the release manifest has no download for this platform (linux-x86_64-run or "
         "linux-x86_64)"},
        {with_platforms("3.2.0", R"({"linux-x86_64-run":{"url":"https://h/i"}})"),
         "the answer is not a valid release manifest: the download for linux-x86_64-run needs a "
         "url and a signature"},
        {with_platforms("3.2.0", R"({"linux-x86_64-run":"https://h/i"})"),
         "the answer is not a valid release manifest: the download for linux-x86_64-run needs a "
         "url and a signature"},
        {with_platforms("3.2.0", R"({"linux-x86_64-run":{"url":"http://h/i","signature":"s"}})"),
         "the download address for linux-x86_64-run is not https"},
        {with_platforms("3.2.0", R"({"linux-x86_64-run":{"url":"file:///tmp/i","signature":"s"}})"),
         "the download address for linux-x86_64-run is not https"},
        // A broken specific entry is not skipped in favour of the generic one.
        {with_platforms("3.2.0", R"({"linux-x86_64-run":{"url":"http://h/i","signature":"s"},
                                     "linux-x86_64":{"url":"https://h/i","signature":"s"}})"),
         "the download address for linux-x86_64-run is not https"},
    };
    for (const auto& [body, reason] : cases) {
        const auto r = read(body);
        // ASSERT ends the loop at the first accepted body, since calling error() on a value is not
        // allowed.
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error(), reason) << body;
    }
}

// The scheme is matched without regard to case and must be exactly "https", followed by "://" and
// a non-empty host. A leading space, a longer scheme, another scheme or a scheme-relative address
// is refused.
TEST(HttpsAddress, AcceptsOnlyHttpsWithAHost) {
    for (const char* yes :
         {"https://h/x", "HTTPS://download.tovra.dev/a", "https://127.0.0.1:8443"}) {
        EXPECT_TRUE(is_https_url(yes)) << yes;
    }
    for (const char* no : {"http://h/x", "https://", "https:///x", "ftp://h", "//h/x", "httpsx://h",
                           " https://h", "file:///x"}) {
        EXPECT_FALSE(is_https_url(no)) << no;
    }
}

// Each installer kind pairs its manifest targets, most specific first, with its own command line.
// NSIS gets its switches; the makeself file gets "--" so that what follows reaches its set-up
// script. The shell's own arguments always come last after "/ARGS" or "--args", each kept as one
// entry even when it holds a space.
TEST(InstallerKinds, PublishAndStartEachKindItsOwnWay) {
    const std::vector<std::string> shell_args{"--automation", "a b"};
    EXPECT_EQ(manifest_targets(InstallerKind::nsis),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(installer_arguments(InstallerKind::nsis, shell_args),
              (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--automation", "a b"}));
    EXPECT_EQ(manifest_targets(InstallerKind::makeself),
              (std::vector<std::string>{"linux-x86_64-run", "linux-x86_64"}));
    EXPECT_EQ(installer_arguments(InstallerKind::makeself, shell_args),
              (std::vector<std::string>{"--", "--passive", "--update", "--restart", "--args",
                                        "--automation", "a b"}));
    // Even with no shell arguments, "--args" ends the list.
    EXPECT_EQ(installer_arguments(InstallerKind::makeself, {}).back(), "--args");
    // The hand-over: where to leave a reason, the shell to start again and the file to remove.
    EXPECT_EQ(installer_arguments(InstallerKind::makeself, shell_args,
                                  {.report = "/c/note", .previous = "/b/tovra", .downloaded = "/d/t.run"}),
              (std::vector<std::string>{"--", "--passive", "--update", "--restart", "--report",
                                        "/c/note", "--previous", "/b/tovra", "--downloaded",
                                        "/d/t.run", "--args", "--automation", "a b"}));
    // The names a release's installer is signed under.
    EXPECT_EQ(installer_file_name(InstallerKind::makeself, "3.2.0-rc1"),
              "tovra-3.2.0-rc1-linux-x86_64.run");
    // These are the file names that a signature's trusted comment must carry for an offer of that
    // version to stand, as the service tests check.
    EXPECT_EQ(installer_file_name(InstallerKind::nsis, "3.2.0"),
              "tovra-3.2.0-windows-x86_64-setup.exe");
}

} // namespace
} // namespace tovra::updates
