#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tovra::assets {

// One file of the built web UI, stored Brotli-compressed inside the shell.
struct EmbeddedFile {
    std::string_view path;    // absolute, e.g. "/index.html", "/assets/index-1a2b3c.js"
    std::string_view brotli;  // the compressed bytes
    std::size_t size;         // the original size
};

// The table generated at build time from the web UI build, sorted by path.
std::span<const EmbeddedFile> embedded_files();

} // namespace tovra::assets
