#pragma once

#include <string_view>

namespace tovra::assets {

// MIME type for a file name, by its extension (case-insensitive).
std::string_view content_type_for(std::string_view path);

} // namespace tovra::assets
