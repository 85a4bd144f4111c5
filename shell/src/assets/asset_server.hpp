#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets/embedded.hpp"

namespace tovra::assets {

// The answer to one request under the app's scheme.
struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
    // The content-security policy; set on HTML documents only.
    std::optional<std::string> content_security_policy;
};

// Answers a request path ("/", "/index.html", "/assets/x.js") from a table of embedded files:
// the decompressed bytes with their content type, or a plain-text 404 for paths not in it.
Response serve(std::string_view path, std::span<const EmbeddedFile> files = embedded_files());

// The plain-text 404 for something that is not part of the web UI.
Response not_found(std::string_view what);

// Brotli-decompresses one entry; nothing when the bytes are damaged.
std::optional<std::string> decompress(const EmbeddedFile& file);

} // namespace tovra::assets
