/*
 * Decides which https addresses the opener may pass on. Pattern text is split on semicolons and
 * each piece is parsed into a host, a subdomain flag and a path glob; pieces that do not parse are
 * skipped. A URL is parsed strictly into a lower-case host and a rest beginning with '/'. It is
 * allowed when a pattern's host matches (exactly, or as a strict subdomain for "*.") and that
 * pattern's glob matches the whole rest.
 */
#include "commands/opener_allowlist.hpp"

#include <algorithm>
#include <cctype>

namespace tovra::commands {

namespace {

// Casting to unsigned char keeps tolower defined for bytes above 0x7f.
std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Host names only: labels of letters, digits and hyphens. Anything else (percent escapes,
// brackets, a port, a trailing dot) is refused rather than interpreted.
bool plain_host(std::string_view host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    std::size_t label = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            // At a dot or at the end, the label fails if it is empty (for "a..b" or a leading or
            // trailing dot) or if it starts or ends with '-'. For example, "a-.b" fails at i=2
            // because host[1] is '-'.
            if (label == 0 || host[i - 1] == '-' || host[i - label] == '-') {
                return false;
            }
            label = 0;
            continue;
        }
        char c = host[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
        ++label;
    }
    return true;
}

bool glob(std::string_view pattern, std::string_view text) {
    // Iterative wildcard match with backtracking to the last "*".
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

constexpr std::string_view kHttps = "https://";

} // namespace

std::optional<HttpsUrl> parse_https_url(std::string_view url) {
    for (char c : url) {
        auto u = static_cast<unsigned char>(c);
        // Control characters, spaces, non-ASCII and backslashes are where parsers disagree.
        if (u <= 0x20 || u >= 0x7f || c == '\\') {
            return std::nullopt;
        }
    }
    if (url.size() < kHttps.size() || lower(url.substr(0, kHttps.size())) != kHttps) {
        return std::nullopt;
    }
    auto rest = url.substr(kHttps.size());
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    auto host = lower(authority);
    if (!plain_host(host)) {
        return std::nullopt; // also refuses "user@host", "host:port" and "[v6]"
    }
    HttpsUrl out;
    out.host = std::move(host);
    out.rest = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
    if (out.rest.front() != '/') {
        out.rest.insert(out.rest.begin(), '/');
    }
    return out;
}

std::optional<UrlPattern> parse_pattern(std::string_view pattern) {
    if (!pattern.starts_with(kHttps)) {
        return std::nullopt;
    }
    auto rest = pattern.substr(kHttps.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    UrlPattern out;
    auto host = rest.substr(0, slash);
    if (host.starts_with("*.")) {
        out.subdomains = true;
        host.remove_prefix(2);
    }
    out.host = lower(host);
    if (!plain_host(out.host)) {
        return std::nullopt;
    }
    out.path = std::string(rest.substr(slash));
    return out;
}

OpenerAllowList::OpenerAllowList(std::string_view patterns) {
    // Empty pieces, as from ";;" or a trailing ';', fail to parse and are dropped.
    while (!patterns.empty()) {
        auto sep = patterns.find(';');
        auto one = patterns.substr(0, sep);
        if (auto parsed = parse_pattern(one)) {
            patterns_.push_back(std::move(*parsed));
        }
        patterns = sep == std::string_view::npos ? std::string_view{} : patterns.substr(sep + 1);
    }
}

bool OpenerAllowList::allows(std::string_view url) const {
    auto parsed = parse_https_url(url);
    if (!parsed) {
        return false;
    }
    return std::ranges::any_of(patterns_, [&](const UrlPattern& p) {
        // For "*.a.dev", "b.a.dev" matches while "a.dev" and "xa.dev" do not.
        bool host_ok = p.subdomains ? parsed->host.size() > p.host.size() + 1 &&
                                          parsed->host.ends_with("." + p.host)
                                    : parsed->host == p.host;
        return host_ok && glob(p.path, parsed->rest);
    });
}

} // namespace tovra::commands
