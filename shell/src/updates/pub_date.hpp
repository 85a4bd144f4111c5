#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::updates {

// A release's publication time, given in RFC 3339 ("2026-03-02T09:05:00Z"), as the web UI shows
// it, "YYYY-MM-DD H:MM:SS.f +HH:MM:SS": "2026-03-02 9:05:00.0 +00:00:00". The time stays in the offset it was given in; the hour
// has no leading zero; the fraction keeps at most nanoseconds, drops trailing zeros and keeps at
// least one digit; the offset carries seconds. Nothing when `rfc3339` is not a valid time.
std::optional<std::string> format_pub_date(std::string_view rfc3339);

} // namespace tovra::updates
