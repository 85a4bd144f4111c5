/*
 * Opens a URI with the desktop's default handler through GIO, printing GIO's error message to
 * stderr and returning false when the launch fails.
 */
#include "platform/opener.hpp"

#include <cstdio>

#include <gio/gio.h>

namespace tovra::platform {

bool open_uri(const std::string& uri) {
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (!ok) {
        std::fprintf(stderr, "tovra: could not open a link in the browser: %s\n",
                     error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    return ok;
}

} // namespace tovra::platform
