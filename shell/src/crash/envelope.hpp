#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::crash {

struct Breadcrumb {
    std::chrono::system_clock::time_point timestamp;
    std::string category;
    std::string message;
    std::string level = "info";
};

// One error event as the shell reports it. Nothing from the environment, no tokens, no user.
struct ErrorEvent {
    std::string event_id; // 32 lower-case hex characters
    std::chrono::system_clock::time_point timestamp;
    std::string type;    // e.g. "CoreStartFailed"
    std::string message; // the error's text
    std::vector<Breadcrumb> breadcrumbs;
    std::string release;
    std::string environment;
};

std::string new_event_id();

// "2026-12-13T14:16:42.123Z"
std::string rfc3339(std::chrono::system_clock::time_point t);

// The event payload, already redacted.
nlohmann::json build_event(const ErrorEvent& event);

// The envelope body: envelope header, item header and payload, one JSON line each.
std::string build_envelope(const nlohmann::json& event,
                           std::chrono::system_clock::time_point sent_at);

} // namespace tovra::crash
