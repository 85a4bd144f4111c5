#pragma once

#include "app/timings.hpp"

#include <cstdint>
#include <stop_token>
#include <string_view>

namespace tovra::supervisor {

// The whole health request, 45 bytes.
inline constexpr std::string_view kHealthRequest =
    "GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

bool is_valid_utf8(std::string_view text);

// Healthy: at least 12 characters, beginning with "HTTP/1.1 200" or "HTTP/1.0 200". Text that is
// not valid UTF-8 counts as empty.
bool is_healthy_answer(std::string_view answer);

// One attempt: connect to 127.0.0.1:<port>, send the request, read until the peer closes, no
// data arrives within the receive time-out or the attempt's own limit has passed, and judge what
// arrived. A stop request ends the attempt as unhealthy.
bool check_health(std::uint16_t port, const app::Timings& timings, std::stop_token stop = {});

} // namespace tovra::supervisor
