/*
 * Waits for the supervised core's start-up result, turns it into the connection details or a
 * failure sentence, and serialises the details for the page.
 */
#include "commands/core_connection.hpp"

#include <variant>

namespace tovra::commands {

std::expected<supervisor::CoreConnection, std::string>
core_connection(const supervisor::Core& core, std::chrono::milliseconds wait,
                std::stop_token stop) {
    const auto result = core.wait_for_result(wait, stop);
    if (!result) {
        return std::unexpected(std::string(supervisor::kStarting));
    }
    // A result that is not a connection is read as the start-up failure text.
    if (auto* connection = std::get_if<supervisor::CoreConnection>(&*result)) {
        return *connection;
    }
    return std::unexpected(std::get<std::string>(*result));
}

nlohmann::ordered_json to_json(const supervisor::CoreConnection& connection) {
    nlohmann::ordered_json out;
    out["url"] = connection.url;
    out["token"] = connection.token;
    out["reviewToken"] = connection.review_token;
    return out;
}

} // namespace tovra::commands
