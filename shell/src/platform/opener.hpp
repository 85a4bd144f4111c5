#pragma once

#include <string>

namespace tovra::platform {

// Hands a URI to the desktop's default handler; false when that failed.
bool open_uri(const std::string& uri);

} // namespace tovra::platform
