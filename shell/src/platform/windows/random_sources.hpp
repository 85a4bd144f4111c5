#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace tovra::platform::win {

using RandomSource = std::expected<void, std::string> (*)(std::span<std::byte>);

// The system-preferred generator of BCryptGenRandom.
std::expected<void, std::string> bcrypt_random(std::span<std::byte> out);
// RtlGenRandom, the older interface to the same generator.
std::expected<void, std::string> rtl_random(std::span<std::byte> out);

// Fills `out` from `primary`, or from `fallback` where that fails; both reasons when both fail.
std::expected<void, std::string> fill_random_from(std::span<std::byte> out, RandomSource primary,
                                                  RandomSource fallback);

} // namespace tovra::platform::win
