#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::crash {

// The pieces of a DSN "https://<public key>[:<secret>]@<host>[:<port>][/<path>]/<project>",
// as views into the DSN text.
struct DsnParts {
    std::string_view scheme;
    std::string_view public_key;
    std::string_view host; // with the port, if one is given
    std::string_view path; // prefix before the project, without slashes at either end
    std::string_view project_id;
};

namespace detail {
constexpr bool dsn_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}
constexpr bool dsn_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ':';
}
constexpr bool dsn_path_char(char c) {
    return dsn_key_char(c) || c == '.' || c == '/';
}
} // namespace detail

// Plain http is accepted only when a test asks for it by name; real reports travel over https.
constexpr std::optional<DsnParts> split_dsn(std::string_view dsn,
                                            bool dangerous_allow_plain_http_for_tests) {
    using namespace detail;
    DsnParts parts;
    auto sep = dsn.find("://");
    if (sep == std::string_view::npos) {
        return std::nullopt;
    }
    parts.scheme = dsn.substr(0, sep);
    if (parts.scheme != "https" &&
        !(dangerous_allow_plain_http_for_tests && parts.scheme == "http")) {
        return std::nullopt;
    }
    auto rest = dsn.substr(sep + 3);
    auto at = rest.find('@');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    auto userinfo = rest.substr(0, at);
    auto colon = userinfo.find(':');
    parts.public_key = userinfo.substr(0, colon);
    if (parts.public_key.empty()) {
        return std::nullopt;
    }
    for (char c : userinfo) {
        if (!dsn_key_char(c) && c != ':') {
            return std::nullopt;
        }
    }
    rest = rest.substr(at + 1);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    parts.host = rest.substr(0, slash);
    if (parts.host.empty() || parts.host.front() == ':' || parts.host.back() == ':') {
        return std::nullopt;
    }
    for (char c : parts.host) {
        if (!dsn_host_char(c)) {
            return std::nullopt;
        }
    }
    auto path = rest.substr(slash + 1);
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    for (char c : path) {
        if (!dsn_path_char(c)) {
            return std::nullopt;
        }
    }
    auto last = path.rfind('/');
    if (last == std::string_view::npos) {
        parts.project_id = path;
    } else {
        parts.path = path.substr(0, last);
        parts.project_id = path.substr(last + 1);
    }
    if (parts.project_id.empty() || parts.path.find("//") != std::string_view::npos ||
        (!parts.path.empty() && parts.path.front() == '/')) {
        return std::nullopt;
    }
    for (char c : parts.project_id) {
        if (!dsn_key_char(c)) {
            return std::nullopt;
        }
    }
    return parts;
}

// A parsed DSN: where events go and how they are authorised.
struct Dsn {
    std::string text;
    std::string public_key;
    std::string envelope_url; // "<scheme>://<host>[/<path>]/api/<project>/envelope/"
};

std::expected<Dsn, std::string> parse_dsn(std::string_view dsn,
                                          bool dangerous_allow_plain_http_for_tests = false);

// The X-Sentry-Auth header value for a DSN's public key.
std::string auth_header(const Dsn& dsn);

} // namespace tovra::crash
