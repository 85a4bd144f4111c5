#pragma once

#include <string_view>

namespace tovra::app {

// The origin the web UI is served from; the command bridge answers in-process on this origin too
// (a script message handler, no HTTP listener), so it stands as the bridge's own origin in
// connect-src.
inline constexpr std::string_view kAppOrigin = "tovra://localhost";

// Sent with every HTML document of the embedded web UI: six directives in this order. The
// development core reads this declaration for its browser view (devcore/src/csp.ts): keep it a
// plain run of string literals.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; "
    "img-src 'self' data: blob:; "
    "connect-src 'self' ipc: tovra://localhost http://127.0.0.1:* ws://127.0.0.1:* https: wss:";

} // namespace tovra::app
