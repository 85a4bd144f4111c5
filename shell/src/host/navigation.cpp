/*
 * Decides a main-frame navigation by matching the target against the app's origins.
 */
#include "host/navigation.hpp"

#include <algorithm>

namespace tovra::host {

bool under_origin(std::string_view origin, std::string_view uri) {
    // The '/' check keeps look-alike hosts out: "<origin>.evil" starts with the origin but is not
    // under it.
    return uri == origin ||
           (uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/');
}

Navigation navigation_for(std::span<const std::string> app_origins, std::string_view target) {
    const auto of_app = [&](std::string_view uri) {
        return std::ranges::any_of(app_origins,
                                   [&](const std::string& o) { return under_origin(o, uri); });
    };
    // The five characters "blob:" are skipped, so "blob:<origin>/id" of an app origin becomes a
    // download.
    if (target.starts_with("blob:") && of_app(target.substr(5))) {
        return Navigation::download;
    }
    if (of_app(target) || target == "about:blank") {
        return Navigation::show;
    }
    return Navigation::refuse;
}

} // namespace tovra::host
