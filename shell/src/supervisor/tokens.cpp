/*
 * Turns 32 bytes from platform::fill_random into a 64-character lower-case hexadecimal string, and
 * passes on the random source's error text unchanged when it fails.
 */
#include "supervisor/tokens.hpp"

#include <array>
#include <cstddef>

#include "platform/random.hpp"

namespace tovra::supervisor {

std::expected<std::string, std::string> make_token() {
    std::array<std::byte, 32> bytes{};
    if (auto ok = platform::fill_random(bytes); !ok) {
        return std::unexpected(ok.error());
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(64);
    for (std::byte b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        // The high nibble comes first, so a byte of 0xA7 gives "a7".
        token.push_back(kHex[v >> 4]);
        token.push_back(kHex[v & 0xF]);
    }
    return token;
}

} // namespace tovra::supervisor
