/*
 * Checks a URL against the allow list, then hands it to the desktop opener. It returns one fixed
 * refusal sentence for each of the two steps that can fail.
 */
#include "commands/open_url.hpp"

namespace tovra::commands {

std::expected<void, std::string> open_url(const OpenerAllowList& allow,
                                          const std::function<bool(const std::string&)>& open_uri,
                                          const std::string& url) {
    if (!allow.allows(url)) {
        return std::unexpected(std::string(kLinkNotAllowed));
    }
    // A missing opener counts as a failed open, never as success.
    if (!open_uri || !open_uri(url)) {
        return std::unexpected(std::string(kLinkNotOpened));
    }
    return {};
}

} // namespace tovra::commands
