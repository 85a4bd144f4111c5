#pragma once

#include <string_view>

// kContentSecurityPolicy, sent with every HTML document of the embedded web UI. It is written
// once, in content_security_policy.txt beside this header, which the development core's browser
// view reads too; the build generates this declaration from it.
#include "app/csp_policy.hpp"

namespace tovra::app {

// The origin the web UI is served from; the command bridge answers in-process on this origin too
// (a script message handler, no HTTP listener), so it stands as the bridge's own origin in
// connect-src.
inline constexpr std::string_view kAppOrigin = "tovra://localhost";

} // namespace tovra::app
