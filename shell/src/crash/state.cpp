/*
 * Builds the crash-report state that the web UI sees and renders it as ordered JSON. read_state
 * combines the build's DSN, the DO_NOT_TRACK flag and the user's recorded choice. The one-argument
 * form supplies this build's values. to_json writes absent optionals as null.
 */
#include "crash/state.hpp"

#include "app/identity.hpp"
#include "crash/build_config.hpp"
#include "crash/settings.hpp"

#include <cstdlib>

namespace tovra::crash {

nlohmann::ordered_json to_json(const CrashState& state) {
    nlohmann::ordered_json out;
    out["available"] = state.available;
    out["enabled"] = state.enabled ? nlohmann::ordered_json(*state.enabled) : nullptr;
    out["dsn"] = state.dsn ? nlohmann::ordered_json(*state.dsn) : nullptr;
    out["release"] = state.release;
    return out;
}

bool do_not_track_set() {
    return std::getenv("DO_NOT_TRACK") != nullptr;
}

CrashState read_state(const std::optional<std::filesystem::path>& config_dir,
                      std::string_view build_dsn, bool do_not_track) {
    CrashState state;
    state.available = !build_dsn.empty() && !do_not_track;
    state.enabled = read_choice(config_dir);
    // A missing choice (nullopt) compares unequal to true, so the DSN is filled in only when the
    // user explicitly said yes.
    if (state.available && state.enabled == true) {
        state.dsn = std::string(build_dsn);
    }
    state.release = std::string(app::kRelease);
    return state;
}

CrashState read_state(const std::optional<std::filesystem::path>& config_dir) {
    return read_state(config_dir, kBuildDsn, do_not_track_set());
}

} // namespace tovra::crash
