#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tovra::platform {

// A port the system hands out for 127.0.0.1:0, with the listener closed again before returning,
// so another program may take it meanwhile. The error is the system's text.
std::expected<std::uint16_t, std::string> free_loopback_port();

// Bounds of one request and answer over a loopback TCP connection.
struct ExchangeLimits {
    std::chrono::milliseconds connect{2'000}; // to establish the connection
    std::chrono::milliseconds idle{2'000};    // without any data arriving
    std::chrono::milliseconds total{4'000};   // the whole exchange, connecting included
    std::size_t max_answer = 1 << 20;
};

// Connects to 127.0.0.1:<port>, sends `request` whole, then reads until the peer closes, no data
// arrives for `idle`, `total` has passed, `max_answer` bytes arrived, a read fails or `stop` is
// requested; what arrived until then is the answer. Nothing when it could not connect or send.
std::optional<std::string> loopback_exchange(std::uint16_t port, std::string_view request,
                                             const ExchangeLimits& limits,
                                             std::stop_token stop = {});

} // namespace tovra::platform
