/*
 * Declares the open-URL command and its two user-facing error sentences: one for a URL outside the
 * allow list, one for an opener that cannot open it.
 */
#pragma once

#include "commands/opener_allowlist.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tovra::commands {

inline constexpr std::string_view kLinkNotAllowed =
    "Tovra does not open this address: it is not one of the permitted web pages.";
inline constexpr std::string_view kLinkNotOpened = "Tovra could not open the link in your browser.";

// `plugin:opener|open_url`: hands an allowed URL to the desktop's browser.
std::expected<void, std::string> open_url(const OpenerAllowList& allow,
                                          const std::function<bool(const std::string&)>& open_uri,
                                          const std::string& url);

} // namespace tovra::commands
