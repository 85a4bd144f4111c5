#pragma once

#include <expected>
#include <string>

namespace tovra::supervisor {

// 32 bytes from the system's random source as 64 lower-case hexadecimal characters.
std::expected<std::string, std::string> make_token();

} // namespace tovra::supervisor
