/*
 * Asks the system for a free loopback TCP port by binding to port 0, reading back the port it was
 * given, and closing the socket.
 */
#include "supervisor/port.hpp"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovra::supervisor {

std::expected<std::uint16_t, std::string> pick_free_port() {
    // SOCK_CLOEXEC keeps the socket from being inherited by programs started through exec.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the system choose the port; getsockname then reports which one it chose.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // errno is saved first because close may overwrite it.
        const int err = errno;
        close(fd);
        return std::unexpected(std::string(std::strerror(err)));
    }
    close(fd);
    return ntohs(addr.sin_port);
}

} // namespace tovra::supervisor
