/*
 * Converts between the page's JSON text and the dispatcher's types: parse_call reads a posted
 * call, encode_outcome writes the reply.
 */
#include "bridge/message.hpp"

namespace tovra::bridge {

std::expected<Call, std::string> parse_call(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // gets the same refusal.
    auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) {
        return std::unexpected(std::string(kUnreadableCall));
    }
    auto cmd = doc.find("cmd");
    if (cmd == doc.end() || !cmd->is_string()) {
        return std::unexpected(std::string(kUnreadableCall));
    }
    Call call{cmd->get<std::string>(), nullptr};
    if (auto args = doc.find("args"); args != doc.end()) {
        call.args = *args;
    }
    return call;
}

std::string encode_outcome(const Outcome& outcome) {
    nlohmann::ordered_json reply;
    if (outcome) {
        reply["ok"] = *outcome;
    } else {
        reply["error"] = outcome.error();
    }
    // replace turns invalid UTF-8 in strings into U+FFFD instead of throwing, so the dump does not
    // fail on bad UTF-8.
    return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace tovra::bridge
