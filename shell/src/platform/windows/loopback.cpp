#include "platform/loopback.hpp"

#include "platform/windows/wide.hpp"

#include <algorithm>
#include <mutex>

#include <winsock2.h>
// winsock2.h must come before windows.h, which ws2tcpip.h pulls in.
#include <ws2tcpip.h>

namespace tovra::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into short slices so that a stop request is noticed soon.
constexpr std::chrono::milliseconds kSlice{100};

// Winsock is started once and left running for the life of the process.
bool winsock_ready() {
    // The static's initializer runs once, even when several threads call first; a failed start is
    // remembered, so later calls fail at once without trying again.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

class Socket {
  public:
    // A failed socket() leaves INVALID_SOCKET in s_, and the destructor then closes nothing;
    // callers check get() before using it.
    Socket() : s_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    ~Socket() {
        if (s_ != INVALID_SOCKET) {
            closesocket(s_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return s_; }

  private:
    SOCKET s_;
};

// Polls `s` for `events` until `until`; true when one of them came (or the socket failed, which
// the next call reports), false on time-out or stop.
bool wait_for(SOCKET s, short events, Clock::time_point until, const std::stop_token& stop) {
    for (;;) {
        // Rounded up, so a few microseconds left still give a 1 ms poll instead of a zero that
        // would end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left <= std::chrono::milliseconds::zero() || stop.stop_requested()) {
            return false;
        }
        WSAPOLLFD p{s, events, 0};
        // Each poll waits at most 100 ms and the stop token is checked between polls: with 350 ms
        // left the polls last 100, 100, 100 and then 50 ms. A poll that returns 0 just loops.
        const int r = WSAPoll(&p, 1, static_cast<INT>(std::min(left, kSlice).count()));
        if (r > 0) {
            return true;
        }
        // A failed WSAPoll is treated like a time-out.
        if (r < 0) {
            return false;
        }
    }
}

} // namespace

std::expected<std::uint16_t, std::string> free_loopback_port() {
    if (!winsock_ready()) {
        return std::unexpected(win::system_message(static_cast<DWORD>(WSASYSNOTREADY)));
    }
    const Socket s;
    if (s.get() == INVALID_SOCKET) {
        return std::unexpected(win::system_message(static_cast<DWORD>(WSAGetLastError())));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 asks the system to pick an unused port; getsockname reads back which one it chose.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    // The socket closes when s leaves scope, so the port is held only until this returns.
    if (bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(s.get(), 1) != 0 ||
        getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return std::unexpected(win::system_message(static_cast<DWORD>(WSAGetLastError())));
    }
    return ntohs(addr.sin_port);
}

std::optional<std::string> loopback_exchange(std::uint16_t port, std::string_view request,
                                             const ExchangeLimits& limits, std::stop_token stop) {
    const auto start = Clock::now();
    const auto end = start + limits.total;
    if (!winsock_ready()) {
        return std::nullopt;
    }
    Socket s;
    // Non-blocking, so connect, send and recv return at once and every wait goes through wait_for
    // with its deadline.
    u_long non_blocking = 1;
    if (s.get() == INVALID_SOCKET || ioctlsocket(s.get(), FIONBIO, &non_blocking) != 0) {
        return std::nullopt;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // WSAEWOULDBLOCK means the connect is under way and writability marks its end; the
        // deadline is the earlier of the connect limit and the total.
        if (WSAGetLastError() != WSAEWOULDBLOCK ||
            !wait_for(s.get(), POLLWRNORM, std::min(end, start + limits.connect), stop)) {
            return std::nullopt;
        }
        int err = 0;
        int len = sizeof err;
        // Writable does not mean connected: SO_ERROR tells whether the attempt failed, for example
        // when nothing listens on the port.
        if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 ||
            err != 0) {
            return std::nullopt;
        }
    }

    while (!request.empty()) {
        // send may take only part of the request; the rest goes on the next pass.
        const int n = send(s.get(), request.data(), static_cast<int>(request.size()), 0);
        if (n > 0) {
            request.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        const int err = WSAGetLastError();
        if (err == WSAEINTR) {
            continue;
        }
        if (err != WSAEWOULDBLOCK || !wait_for(s.get(), POLLWRNORM, end, stop)) {
            return std::nullopt;
        }
    }

    std::string answer;
    char buffer[4096];
    // The answer is cut at max_answer bytes rather than refused, because each recv asks for no
    // more than what is left below the limit.
    while (answer.size() < limits.max_answer) {
        // Each read waits at most idle after the previous one, and never past the total deadline,
        // so a silent server ends the exchange with what has come so far.
        const auto idle_end = std::min(end, Clock::now() + limits.idle);
        if (!wait_for(s.get(), POLLRDNORM, idle_end, stop)) {
            break;
        }
        const auto want = std::min(sizeof buffer, limits.max_answer - answer.size());
        const int n = recv(s.get(), buffer, static_cast<int>(want), 0);
        if (n > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAEINTR)) {
            continue;
        }
        break; // closed by the peer, or failed: what arrived stands
    }
    // Returned even when empty or cut short by a time-out, a stop or a close by the peer; nullopt
    // comes only from failures before reading starts.
    return answer;
}

} // namespace tovra::platform
