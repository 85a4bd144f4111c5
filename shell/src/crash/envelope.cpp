/*
 * Builds the error-report payload and wraps it in the three-line envelope the reporter posts.
 * build_event turns an ErrorEvent into JSON and redacts it. build_envelope then adds an envelope
 * header and an item header that carries the payload's byte length.
 */
#include "crash/envelope.hpp"

#include "app/identity.hpp"
#include "crash/redact.hpp"

#include <cstdio>
#include <ctime>
#include <random>

namespace tovra::crash {

std::string new_event_id() {
    std::random_device rd;
    std::string id;
    id.reserve(32);
    // Four random 32-bit words, written as eight hex digits each, make the 32-character id.
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(rd()));
        id += part;
    }
    return id;
}

std::string rfc3339(std::chrono::system_clock::time_point t) {
    auto ms = std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    // Integer division truncates toward zero, so before the epoch the second steps back one. For
    // example, -1500 ms becomes second -2 and millisecond 500.
    if (ms % 1000 < 0) {
        --secs;
    }
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", date, static_cast<int>(((ms % 1000) + 1000) % 1000));
    return out;
}

nlohmann::json build_event(const ErrorEvent& event) {
    nlohmann::json crumbs = nlohmann::json::array();
    for (const auto& b : event.breadcrumbs) {
        crumbs.push_back({{"timestamp", rfc3339(b.timestamp)},
                          {"category", b.category},
                          {"message", b.message},
                          {"level", b.level}});
    }
    nlohmann::json payload = {
        {"event_id", event.event_id},
        {"timestamp", rfc3339(event.timestamp)},
        {"platform", "native"},
        {"level", "error"},
        {"logger", "tovra.shell"},
        {"release", event.release},
        {"environment", event.environment},
        {"sdk", {{"name", "tovra.shell"}, {"version", std::string(app::kVersion)}}},
        {"exception", {{"values", {{{"type", event.type}, {"value", event.message}}}}}},
        {"breadcrumbs", {{"values", crumbs}}},
    };
    return redact(payload);
}

std::string build_envelope(const nlohmann::json& event,
                           std::chrono::system_clock::time_point sent_at) {
    nlohmann::json header = {
        {"event_id", event.value("event_id", "")},
        {"sent_at", rfc3339(sent_at)},
        {"sdk", {{"name", "tovra.shell"}, {"version", std::string(app::kVersion)}}}};
    // Invalid UTF-8 is replaced instead of thrown on. The length counts the bytes of this exact
    // text, which the item header must match.
    auto payload = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    nlohmann::json item = {{"type", "event"}, {"length", payload.size()}};
    return header.dump() + "\n" + item.dump() + "\n" + payload + "\n";
}

} // namespace tovra::crash
