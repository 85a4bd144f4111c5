#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovra::crash {

inline constexpr std::string_view kRedacted = "[redacted]";

// Replaces the value after every "token=" or "review=" (any case, optionally "tovra-" before
// the name) with "[redacted]". A value ends at "&", "#", white space, a quote or a backslash,
// so in JSON text an escaped character also ends it, as in the web UI's reports.
std::string redact_text(std::string_view text);

// Writes the item out as JSON text, redacts that text and reads it back.
nlohmann::json redact(const nlohmann::json& item);

} // namespace tovra::crash
