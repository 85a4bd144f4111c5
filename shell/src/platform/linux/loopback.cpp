/*
 * Talks to a local server over IPv4 loopback TCP. free_loopback_port gets an unused port from the
 * kernel by binding to port 0 and reading back the port it chose. loopback_exchange connects
 * without blocking and sends the whole request. It then reads until the peer closes, an idle gap
 * passes, the overall deadline arrives, the size cap is reached or a stop is requested. Every wait
 * goes through wait_for, which polls in 100 ms slices so that the stop token is checked often.
 */
#include "platform/loopback.hpp"

#include "platform/linux/fd.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovra::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into short slices so that a stop request is noticed soon.
constexpr std::chrono::milliseconds kSlice{100};

// Polls `fd` for `events` until `until`; POLLIN/POLLOUT seen, or 0 on time-out or stop.
short wait_for(int fd, short events, Clock::time_point until, const std::stop_token& stop) {
    for (;;) {
        // Rounded up, so 0.4 ms remaining waits 1 ms instead of returning at once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left <= std::chrono::milliseconds::zero() || stop.stop_requested()) {
            return 0;
        }
        pollfd p{fd, events, 0};
        // Each poll waits at most one slice. With 350 ms left, it waits 100, 100, 100 and then 50.
        const int r = poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
        // EINTR just loops again; any other poll error ends the wait as not ready.
        if (r < 0 && errno != EINTR) {
            return 0;
        }
        if (r > 0) {
            // Errors and hang-ups count as ready: the next call reports them.
            return p.revents ? events : 0;
        }
    }
}

} // namespace

std::expected<std::uint16_t, std::string> free_loopback_port() {
    const Fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(sock.get(), 1) != 0 ||
        getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    // The socket closes on return, so the port is only known to have been free at that moment.
    return ntohs(addr.sin_port);
}

std::optional<std::string> loopback_exchange(std::uint16_t port, std::string_view request,
                                             const ExchangeLimits& limits, std::stop_token stop) {
    const auto began = Clock::now();
    const auto deadline = began + limits.total;
    const Fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!sock) {
        return std::nullopt;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect usually returns EINPROGRESS. Becoming writable before the connect
    // limit (or the overall deadline, if that is sooner) means the connect finished, and SO_ERROR
    // tells whether it worked.
    if (connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS ||
            !wait_for(sock.get(), POLLOUT, std::min(deadline, began + limits.connect), stop)) {
            return std::nullopt;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            return std::nullopt;
        }
    }

    while (!request.empty()) {
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; the error comes back from send
        // instead and ends the exchange.
        const ssize_t n = send(sock.get(), request.data(), request.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            // A partial send only trims what went out, and the loop sends the rest.
            request.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno == EAGAIN) {
            if (!wait_for(sock.get(), POLLOUT, deadline, stop)) {
                return std::nullopt;
            }
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }

    std::string answer;
    char buf[4096];
    while (answer.size() < limits.max_answer) {
        // The idle time-out starts afresh with every piece, the overall deadline never does.
        if (!wait_for(sock.get(), POLLIN, std::min(deadline, Clock::now() + limits.idle), stop)) {
            break;
        }
        // Never reads past max_answer. With 10 bytes of room left, only 10 are asked for, so the
        // answer is cut at the cap.
        const std::size_t room = std::min(sizeof buf, limits.max_answer - answer.size());
        const ssize_t n = recv(sock.get(), buf, room, 0);
        if (n > 0) {
            answer.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    // Whatever arrived is returned, even if it is empty or cut short by a time-out or stop. Only
    // socket, connect and send failures give nullopt.
    return answer;
}

} // namespace tovra::platform
