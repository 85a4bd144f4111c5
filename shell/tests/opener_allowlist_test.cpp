/*
 * Checks the list of addresses the shell may hand to the system opener, and the command that
 * consults it. A default OpenerAllowList admits https pages of tovra.dev and its subdomains, and
 * rejects other schemes, look-alike hosts, user information, ports and stray characters. A list
 * built from a semicolon-separated string keeps only the entries that parse as https patterns,
 * with a path that may hold a star. open_url asks the list first and calls the opener only for
 * admitted addresses. It reports either a refusal or the opener's failure.
 */
#include "commands/open_url.hpp"
#include "commands/opener_allowlist.hpp"

#include <gtest/gtest.h>
#include <string>

namespace tovra::commands {
namespace {

struct UrlCase {
    const char* url;
    bool allowed;
};

class ReleaseAllowList : public ::testing::TestWithParam<UrlCase> {};

// A default-constructed list is the release list.
TEST_P(ReleaseAllowList, AdmitsOnlyHttpsPagesOfTheProductSite) {
    OpenerAllowList allow;
    EXPECT_EQ(allow.allows(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ReleaseAllowList,
    ::testing::Values(
        UrlCase{"https://tovra.dev/", true}, UrlCase{"https://tovra.dev", true},
        UrlCase{"https://tovra.dev/docs/install?os=linux#step-2", true},
        UrlCase{"https://tovra.dev?x=1", true}, UrlCase{"HTTPS://TOVRA.DEV/Docs", true},
        UrlCase{"https://docs.tovra.dev/guide", true}, UrlCase{"https://a.b.tovra.dev/", true},
        // Other schemes, even to the same site.
        UrlCase{"http://tovra.dev/", false}, UrlCase{"ftp://tovra.dev/", false},
        UrlCase{"mailto:help@tovra.dev", false}, UrlCase{"javascript:alert(1)", false},
        UrlCase{"file:///etc/passwd", false}, UrlCase{"https:tovra.dev/", false},
        UrlCase{"https:/tovra.dev/", false}, UrlCase{"//tovra.dev/", false},
        // Look-alike hosts.
        UrlCase{"https://tovra.dev.evil.com/", false}, UrlCase{"https://eviltovra.dev/", false},
        UrlCase{"https://evil.com/tovra.dev/", false},
        UrlCase{"https://evil.com/?u=https://tovra.dev/", false},
        UrlCase{"https://.tovra.dev/", false}, UrlCase{"https://a..tovra.dev/", false},
        UrlCase{"https://tovra.dev./", false}, UrlCase{"https://tovra.de/", false},
        // User information, ports, escapes and characters parsers disagree on.
        UrlCase{"https://tovra.dev@evil.com/", false},
        UrlCase{"https://evil.com@tovra.dev/", false}, UrlCase{"https://user:pw@tovra.dev/", false},
        UrlCase{"https://tovra.dev:8443/", false}, UrlCase{"https://tovra.dev\\@evil.com/", false},
        UrlCase{"https://evil.com\\.tovra.dev/", false}, UrlCase{"https://tovra%2edev/", false},
        UrlCase{"https://[::1]/", false}, UrlCase{"https://tovra.dev /", false},
        UrlCase{" https://tovra.dev/", false}, UrlCase{"https://tovra.dev/\npath", false},
        UrlCase{"https://t\xc3\xb6vra.dev/", false}, UrlCase{"", false},
        UrlCase{"https://", false}));

TEST(OpenerAllowListPatterns, BuildListParsesCompletely) {
    OpenerAllowList allow;
    // The first pattern matches the bare host and the second admits subdomains of tovra.dev, which
    // together let both tovra.dev and docs.tovra.dev through.
    ASSERT_EQ(allow.patterns().size(), 2u);
    EXPECT_FALSE(allow.patterns()[0].subdomains);
    EXPECT_TRUE(allow.patterns()[1].subdomains);
    EXPECT_EQ(allow.patterns()[1].host, "tovra.dev");
}

TEST(OpenerAllowListPatterns, PathPatternsAndBrokenEntries) {
    // A broken entry is dropped instead of widening the list.
    OpenerAllowList allow(
        "https://example.org/docs/*;not a pattern;http://plain.example/*;https://*/");
    // Only the first entry survives; the free text, the http entry and the wildcard host are all
    // dropped.
    ASSERT_EQ(allow.patterns().size(), 1u);
    EXPECT_TRUE(allow.allows("https://example.org/docs/a/b"));
    EXPECT_TRUE(allow.allows("https://example.org/docs/"));
    // A trailing star needs the slash before it: /docs/ matches with an empty remainder, but /docs
    // does not.
    EXPECT_FALSE(allow.allows("https://example.org/docs"));
    EXPECT_FALSE(allow.allows("https://example.org/blog/"));
    // A pattern naming a plain host admits no subdomain.
    EXPECT_FALSE(allow.allows("https://sub.example.org/docs/a"));
    EXPECT_FALSE(allow.allows("http://plain.example/x"));

    OpenerAllowList exact("https://example.org/about");
    EXPECT_TRUE(exact.allows("https://example.org/about"));
    // A pattern without a star matches only the exact address, so even a query string is refused.
    EXPECT_FALSE(exact.allows("https://example.org/about?x"));

    OpenerAllowList middle("https://example.org/*/edit");
    EXPECT_TRUE(middle.allows("https://example.org/a/b/edit"));
    // The star may span several segments, but the address must end where the pattern does.
    EXPECT_FALSE(middle.allows("https://example.org/a/b/edit/more"));
}

TEST(OpenUrl, OpensOnlyAllowedAddresses) {
    OpenerAllowList allow;
    std::vector<std::string> opened;
    bool succeed = true;
    // Records each address it is given and returns whatever succeed holds at that moment.
    auto open_uri = [&](const std::string& uri) {
        opened.push_back(uri);
        return succeed;
    };

    EXPECT_TRUE(open_url(allow, open_uri, "https://tovra.dev/pricing").has_value());
    auto refused = open_url(allow, open_uri, "https://tovra.dev@evil.com/");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kLinkNotAllowed);
    // The refused address never reached the opener.
    EXPECT_EQ(opened, std::vector<std::string>{"https://tovra.dev/pricing"});

    succeed = false;
    auto failed = open_url(allow, open_uri, "https://docs.tovra.dev/");
    ASSERT_FALSE(failed.has_value());
    // An admitted address the opener fails on yields kLinkNotOpened and not the refusal text.
    EXPECT_EQ(failed.error(), kLinkNotOpened);
}

} // namespace
} // namespace tovra::commands
