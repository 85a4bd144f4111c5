#pragma once

#include <webkit/webkit.h>

namespace tovra::platform {

// Saves every download the page starts (e.g. the audit export) into the user's download folder,
// under the page's suggested name and never over an existing file.
void save_downloads_to_user_folder(WebKitNetworkSession* session);

} // namespace tovra::platform
