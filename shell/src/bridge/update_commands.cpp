#include "bridge/dispatcher_options.hpp"
#include "updates/update_service.hpp"

namespace tovra::bridge {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

template <typename T> ordered_json or_null(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Update info, keys in this order.
ordered_json to_json(const updates::UpdateInfo& info) {
    const auto& r = info.release;
    ordered_json out;
    out["current"] = info.current;
    out["version"] = r ? ordered_json(r->version) : ordered_json(nullptr);
    out["notes"] = r ? or_null(r->notes) : ordered_json(nullptr);
    out["date"] = r ? or_null(r->date) : ordered_json(nullptr);
    // Who installs updates of this copy, and why an earlier run's installation did not finish.
    out["installKind"] = updates::install_kind_name(info.install_kind);
    out["lastFailure"] = or_null(info.last_failure);
    return out;
}

} // namespace

std::vector<CommandDeclaration> update_commands(ShellContext& ctx) {
    if (ctx.updates == nullptr) {
        auto unavailable = [](const json&) -> Outcome {
            return std::unexpected(std::string(kUpdatesUnavailable));
        };
        return {
            {"update_check", {}, RunsOn::worker, unavailable},
            {"update_progress", {}, RunsOn::ui, unavailable},
            {"update_install", {}, RunsOn::worker, unavailable},
        };
    }
    auto& service = *ctx.updates;
    return {
        {"update_check",
         {},
         RunsOn::worker,
         [&service, &ctx](const json&) -> Outcome {
             auto info = service.check(ctx.stopping);
             if (!info) {
                 return std::unexpected(info.error());
             }
             return to_json(*info);
         }},
        // Reads only the two lock-free counters, so the page can poll it during a download.
        {"update_progress",
         {},
         RunsOn::ui,
         [&service](const json&) -> Outcome {
             const auto p = service.progress();
             ordered_json out;
             out["downloaded"] = p.downloaded;
             out["total"] = p.total;
             return out;
         }},
        // On success the shell is already on its way out (installer started, or a restart); the
        // answer may never reach the page.
        {"update_install",
         {},
         RunsOn::worker,
         [&service, &ctx](const json&) -> Outcome {
             // A download in progress ends when the shell exits.
             if (auto installed = service.install(ctx.stopping); !installed) {
                 return std::unexpected(installed.error());
             }
             return ordered_json(nullptr);
         }},
    };
}

} // namespace tovra::bridge
