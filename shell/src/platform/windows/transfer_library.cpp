#include "net/curl_library.hpp"

namespace tovra::net {

// The Windows build has no transfer library yet (its HTTPS client comes with the Windows
// updater): the crash-report client finds none and keeps nothing to send.
const CurlLibrary* curl_library() {
    return nullptr;
}

} // namespace tovra::net
