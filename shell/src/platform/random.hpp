#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace tovra::platform {

// Fills `out` from the system's cryptographic random source (getrandom(2) on Linux;
// BCryptGenRandom with the system-preferred generator on Windows, RtlGenRandom where that fails).
std::expected<void, std::string> fill_random(std::span<std::byte> out);

} // namespace tovra::platform
