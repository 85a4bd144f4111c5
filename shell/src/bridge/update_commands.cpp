#include "bridge/dispatcher_options.hpp"

namespace tovra::bridge {

std::vector<CommandSpec> update_commands(app::ShellContext&) {
    auto unavailable = [](const nlohmann::json&) -> Outcome {
        return std::unexpected(std::string(kUpdatesUnavailable));
    };
    return {
        {"update_check", {}, RunsOn::worker, unavailable},
        {"update_progress", {}, RunsOn::ui, unavailable},
        {"update_install", {}, RunsOn::worker, unavailable},
    };
}

} // namespace tovra::bridge
