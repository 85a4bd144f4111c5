/*
 * Fills a byte span from getrandom, looping over short reads and retrying on EINTR; any other
 * error stops it and returns its strerror text.
 */
#include "platform/random.hpp"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

namespace tovra::platform {

std::expected<void, std::string> fill_random(std::span<std::byte> out) {
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(std::string(std::strerror(errno)));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

} // namespace tovra::platform
