#pragma once

#include "supervisor/core_state.hpp"

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>

namespace tovra::commands {

// Waits while the core is still starting (at most `wait`, woken as soon as start-up ends), then
// answers the connection or the start-up failure text; "starting" when the wait ran out or
// `stop` was requested (the shell is closing).
std::expected<supervisor::CoreConnection, std::string>
core_connection(const supervisor::Core& core, std::chrono::milliseconds wait,
                std::stop_token stop = {});

// {"url","token","reviewToken"} in that order.
nlohmann::ordered_json to_json(const supervisor::CoreConnection& connection);

} // namespace tovra::commands
