/*
 * Fills a byte buffer with random bytes. fill_random tries BCryptGenRandom first and falls back to
 * RtlGenRandom. Both sources walk the span in pieces no longer than a ULONG can express.
 * fill_random_from returns the first success, or joins both error texts.
 */
#include "platform/random.hpp"

#include "platform/windows/random_sources.hpp"
#include "platform/windows/wide.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>

#include <windows.h>
// These build on windows.h.
#include <bcrypt.h>
#include <ntsecapi.h>

namespace tovra::platform {

namespace win {

std::expected<void, std::string> bcrypt_random(std::span<std::byte> out) {
    // BCryptGenRandom takes a ULONG length: large requests go in pieces.
    while (!out.empty()) {
        // With a 64-bit size_t, a 5 GiB request is sent as one piece of ULONG_MAX bytes followed
        // by the remainder.
        const auto piece = std::min<std::size_t>(out.size(), ULONG_MAX);
        const NTSTATUS status =
            BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                            static_cast<ULONG>(piece), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) {
            char code[16];
            // The NTSTATUS is printed as eight hex digits, for example "0xc000000d".
            std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
            return std::unexpected("BCryptGenRandom failed with status " + std::string(code));
        }
        // The span advances past the bytes just filled, so the loop ends exactly when every byte
        // has been written.
        out = out.subspan(piece);
    }
    return {};
}

std::expected<void, std::string> rtl_random(std::span<std::byte> out) {
    while (!out.empty()) {
        const auto piece = std::min<std::size_t>(out.size(), ULONG_MAX);
        // RtlGenRandom is exported as SystemFunction036.
        if (!RtlGenRandom(out.data(), static_cast<ULONG>(piece))) {
            return std::unexpected("RtlGenRandom failed: " + last_error_message());
        }
        out = out.subspan(piece);
    }
    return {};
}

std::expected<void, std::string> fill_random_from(std::span<std::byte> out, RandomSource primary,
                                                  RandomSource fallback) {
    // out is passed by value, so the fallback receives the full span again. It overwrites anything
    // the primary wrote before it failed.
    auto first = primary(out);
    if (first) {
        return first;
    }
    if (auto second = fallback(out); second) {
        return second;
    } else {
        // Both reasons are kept, joined by "; ", so the caller sees why each source failed.
        return std::unexpected(first.error() + "; " + second.error());
    }
}

} // namespace win

std::expected<void, std::string> fill_random(std::span<std::byte> out) {
    return win::fill_random_from(out, win::bcrypt_random, win::rtl_random);
}

} // namespace tovra::platform
