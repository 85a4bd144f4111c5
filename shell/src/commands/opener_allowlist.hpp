#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The addresses the opener may hand to the browser: a build setting of https patterns separated
// by ";". A pattern is "https://<host>/<path>" where the host may begin with "*." (any subdomain,
// not the bare domain) and "*" in the path matches anything, query and fragment included.
#ifndef TOVRA_OPENER_ALLOWLIST
#define TOVRA_OPENER_ALLOWLIST "https://tovra.dev/*;https://*.tovra.dev/*"
#endif

namespace tovra::commands {

inline constexpr std::string_view kBuildOpenerAllowList = TOVRA_OPENER_ALLOWLIST;

struct UrlPattern {
    std::string host;        // lower case, without the "*." of a subdomain pattern
    bool subdomains = false; // true for "*.<host>"
    std::string path;        // begins with "/"; "*" matches any run of characters
};

// An https URL split the strict way: no user information, no port, plain ASCII host labels.
struct HttpsUrl {
    std::string host; // lower case
    std::string rest; // path, query and fragment; "/" when the URL has no path
};

std::optional<UrlPattern> parse_pattern(std::string_view pattern);
std::optional<HttpsUrl> parse_https_url(std::string_view url);

class OpenerAllowList {
  public:
    // Patterns that do not parse are left out, so a typo never widens the list.
    explicit OpenerAllowList(std::string_view patterns = kBuildOpenerAllowList);
    bool allows(std::string_view url) const;
    const std::vector<UrlPattern>& patterns() const { return patterns_; }

  private:
    std::vector<UrlPattern> patterns_;
};

} // namespace tovra::commands
