// The Windows build has no updater yet: its download and signature check need an HTTPS client
// and libsodium there. The shell never makes an UpdateService on Windows (the update commands
// answer kUpdatesUnavailable when the context has none); these definitions only complete the
// commands' code, and say the same if anything ever reaches them.

#include "bridge/dispatcher_options.hpp"
#include "updates/update_service.hpp"

namespace tovra::updates {

std::expected<UpdateInfo, std::string> UpdateService::check(std::stop_token) {
    return std::unexpected(std::string(bridge::kUpdatesUnavailable));
}

Progress UpdateService::progress() const {
    return {};
}

std::expected<void, std::string> UpdateService::install(std::stop_token) {
    return std::unexpected(std::string(bridge::kUpdatesUnavailable));
}

} // namespace tovra::updates
