#pragma once

#include "bridge/dispatcher.hpp"

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovra::bridge {

// One call as the page posts it: {"cmd":"<command>","args":{…}}.
struct Call {
    std::string command;
    nlohmann::json args; // null when the page sent none
};

inline constexpr std::string_view kUnreadableCall = "Tovra could not read this call.";

std::expected<Call, std::string> parse_call(std::string_view text);

// The reply text: {"ok":<result>} or {"error":"<sentence>"}.
std::string encode_outcome(const Outcome& outcome);

} // namespace tovra::bridge
