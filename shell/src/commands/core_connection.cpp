#include "commands/core_connection.hpp"

#include "app/pause.hpp"

#include <variant>

namespace tovra::commands {

std::expected<supervisor::CoreConnection, std::string>
core_connection(const supervisor::Core& core, std::chrono::milliseconds wait,
                std::chrono::milliseconds step, std::stop_token stop) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Each look takes the start-up lock only for the copy; the sleeps leave it free so the
    // supervisor can publish.
    auto result = core.result();
    while (true) {
        auto* text = std::get_if<std::string>(&result);
        if (!text || *text != supervisor::kStarting ||
            std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        if (!app::pause_for(step, stop)) {
            break;
        }
        result = core.result();
    }
    if (auto* connection = std::get_if<supervisor::CoreConnection>(&result)) {
        return *connection;
    }
    return std::unexpected(std::get<std::string>(result));
}

nlohmann::ordered_json to_json(const supervisor::CoreConnection& connection) {
    nlohmann::ordered_json out;
    out["url"] = connection.url;
    out["token"] = connection.token;
    out["reviewToken"] = connection.review_token;
    return out;
}

} // namespace tovra::commands
