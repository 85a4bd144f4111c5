#include "supervisor/health.hpp"

#include <cerrno>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovra::supervisor {

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                              (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

bool is_healthy_answer(std::string_view answer) {
    if (!is_valid_utf8(answer)) {
        return false;
    }
    // The prefixes are ASCII, so 12 bytes of them are 12 characters.
    return answer.size() >= 12 &&
           (answer.starts_with("HTTP/1.1 200") || answer.starts_with("HTTP/1.0 200"));
}

namespace {

constexpr size_t kMaxAnswer = 1 << 20;

class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

timeval to_timeval(std::chrono::milliseconds ms) {
    return {.tv_sec = static_cast<time_t>(ms.count() / 1000),
            .tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

bool connect_within(int fd, const sockaddr_in& addr, std::chrono::milliseconds limit) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        int r;
        while ((r = poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (r <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            return false;
        }
    }
    fcntl(fd, F_SETFL, flags);
    return true;
}

} // namespace

bool check_health(std::uint16_t port, const app::Timings& timings) {
    Socket sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!connect_within(sock.get(), addr, timings.connect_timeout)) {
        return false;
    }
    const timeval tv = to_timeval(timings.receive_timeout);
    setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    std::string_view rest = kHealthRequest;
    while (!rest.empty()) {
        const ssize_t n = send(sock.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }

    // Until the peer closes, or no data for the receive time-out; what came before an error
    // still counts.
    std::string answer;
    char buf[1024];
    for (;;) {
        const ssize_t n = recv(sock.get(), buf, sizeof buf, 0);
        if (n > 0) {
            answer.append(buf, static_cast<size_t>(n));
            // A core that streams without end must not hold the supervisor past its limit.
            if (answer.size() >= kMaxAnswer) {
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    return is_healthy_answer(answer);
}

} // namespace tovra::supervisor
