/*
 * Decides whether a call from the web view may reach the shell. Only a main frame qualifies, and
 * only when its page origin, lower-cased and compared whole, is the app's own, or the development
 * server's when that is allowed.
 */
#include "bridge/caller_check.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace tovra::bridge {

std::string origin_of(std::string_view uri) {
    auto sep = uri.find("://");
    if (sep == std::string_view::npos || sep == 0) {
        return {};
    }
    auto end = uri.find_first_of("/?#", sep + 3);
    std::string origin(uri.substr(0, end));
    std::ranges::transform(origin, origin.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

bool trusted_caller(const Caller& caller, bool dangerous_allow_dev_server_origin) {
    if (!caller.main_frame) {
        return false;
    }
    // Compared whole, so "tovra://localhost.evil", "tovra://user@localhost" or a port never pass.
    auto origin = origin_of(caller.page_uri);
    if (origin == kAppOrigin) {
        return true;
    }
    return dangerous_allow_dev_server_origin && origin == kDevServerOrigin;
}

} // namespace tovra::bridge
