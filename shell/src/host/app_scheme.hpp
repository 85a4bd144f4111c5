#pragma once

#include "assets/embedded.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::host {

// One answer under the app's scheme, ready for any web view: status, headers, body.
struct SchemeAnswer {
    int status = 200;
    std::string reason; // "OK", "Not Found", …
    std::string content_type;
    // Every response header, the content type (with its character set for text) among them.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The path of an address under the app's origin ("/", "/assets/x.js"), without its query or
// fragment; nothing for any other origin, a look-alike host ("tovra://localhost.evil") or one with
// user information or a port.
std::optional<std::string_view> app_path(std::string_view uri);

// The answer to a request for `uri`: the embedded file with its content type and, for documents,
// the content-security policy; a plain-text 404 for paths that are not part of the web UI and for
// anything outside the app's origin.
SchemeAnswer answer_app_request(std::string_view uri);
SchemeAnswer answer_app_request(std::string_view uri, std::span<const assets::EmbeddedFile> files);

} // namespace tovra::host
