/*
 * Answers requests for the embedded web UI. serve looks the path up in the table and
 * Brotli-decompresses the entry into a buffer of its recorded size. It then attaches the content
 * type and, for HTML only, the content-security policy. A missing path gets a plain-text 404 and a
 * damaged entry a plain-text 500.
 */
#include "assets/asset_server.hpp"

#include <algorithm>

#include <brotli/decode.h>

#include "app/csp.hpp"
#include "assets/content_type.hpp"

namespace tovra::assets {

std::optional<std::string> decompress(const EmbeddedFile& file) {
    std::string out(file.size, '\0');
    size_t out_size = out.size();
    // An empty file skips the decoder and yields the empty string.
    if (file.size == 0) {
        return out;
    }
    const auto rc = BrotliDecoderDecompress(
        file.brotli.size(), reinterpret_cast<const uint8_t*>(file.brotli.data()), &out_size,
        reinterpret_cast<uint8_t*>(out.data()));
    // The output must fill exactly the recorded size. A shorter result counts as damage, and a
    // longer one does not fit the buffer, so the decoder fails.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.size) {
        return std::nullopt;
    }
    return out;
}

Response not_found(std::string_view path) {
    Response r;
    r.status = 404;
    r.content_type = "text/plain";
    r.body = "404 Not Found: " + std::string(path) + " is not part of the Tovra web UI.\n";
    return r;
}

Response serve(std::string_view path, std::span<const EmbeddedFile> files) {
    // The page addresses its screens by the location fragment, so only "/" is an alias.
    const std::string_view wanted = (path.empty() || path == "/") ? "/index.html" : path;
    const auto it = std::ranges::find(files, wanted, &EmbeddedFile::path);
    if (it == files.end()) {
        return not_found(wanted);
    }
    auto bytes = decompress(*it);
    if (!bytes) {
        Response r;
        r.status = 500;
        r.content_type = "text/plain";
        r.body = "500 Internal Error: the embedded copy of " + std::string(wanted) +
                 " is damaged.\n";
        return r;
    }
    Response r;
    r.content_type = std::string(content_type_for(wanted));
    r.body = std::move(*bytes);
    if (r.content_type == "text/html") {
        r.content_security_policy = std::string(app::kContentSecurityPolicy);
    }
    return r;
}

} // namespace tovra::assets
