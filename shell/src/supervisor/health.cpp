/*
 * Judges whether the core answers its health request. check_health sends kHealthRequest over
 * loopback within the time limits in app::Timings, caps the answer at kMaxAnswer, and hands it to
 * is_healthy_answer. That function first rejects any answer that is not valid UTF-8, then looks
 * only at the status line.
 */
#include "supervisor/health.hpp"

#include "platform/loopback.hpp"

namespace tovra::supervisor {

namespace {
// Only the status line is judged; a core that streams without end must not grow the answer.
constexpr std::size_t kMaxAnswer = 1 << 20;
} // namespace

// Decodes each multi-byte sequence and rejects bad lead bytes, truncated sequences, stray
// continuation bytes, overlong forms, surrogates and values above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        size_t len;
        char32_t cp;
        // ASCII bytes stand alone; the branches below choose the sequence length from the high
        // bits of the lead byte.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + len > n) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits; C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // A value that a shorter form could hold is rejected; C0 80 decodes to 0, which is below
        // 0x80.
        const bool overlong =
            (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

bool is_healthy_answer(std::string_view answer) {
    if (!is_valid_utf8(answer)) {
        return false;
    }
    // The prefixes are ASCII, so 12 bytes of them are 12 characters.
    return answer.size() >= 12 &&
           (answer.starts_with("HTTP/1.1 200") || answer.starts_with("HTTP/1.0 200"));
}

bool check_health(std::uint16_t port, const app::Timings& timings, std::stop_token stop) {
    const auto answer = platform::loopback_exchange(port, kHealthRequest,
                                                    {.connect = timings.connect_timeout,
                                                     .idle = timings.receive_timeout,
                                                     .total = timings.health_attempt_limit,
                                                     .max_answer = kMaxAnswer},
                                                    std::move(stop));
    // A failed exchange (no answer) counts as unhealthy.
    return answer && is_healthy_answer(*answer);
}

} // namespace tovra::supervisor
