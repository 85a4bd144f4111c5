#pragma once

#include "app/identity.hpp"
#include "bridge/dispatcher.hpp"

#include <string_view>

// Development builds load the web UI from the local development server; only they may set this.
#ifdef TOVRA_DANGEROUS_ALLOW_DEV_SERVER_ORIGIN
#define TOVRA_DEV_SERVER_ORIGIN_ALLOWED true
#else
#define TOVRA_DEV_SERVER_ORIGIN_ALLOWED false
#endif

namespace tovra::bridge {

using app::kAppOrigin;
inline constexpr std::string_view kDevServerOrigin = "http://localhost:1420";
inline constexpr bool kDangerousAllowDevServerOriginByDefault = TOVRA_DEV_SERVER_ORIGIN_ALLOWED;

// The origin ("scheme://host[:port]", lower case) of an address, or empty when it has none.
std::string origin_of(std::string_view uri);

// True only for the main frame of a page whose origin is the app's own (or, when explicitly
// allowed, the development server's).
bool trusted_caller(const Caller& caller, bool dangerous_allow_dev_server_origin);

} // namespace tovra::bridge
