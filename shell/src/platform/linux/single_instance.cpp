#include "platform/single_instance.hpp"

#include <cerrno>
#include <cstring>
#include <list>
#include <string_view>

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovra::platform {

namespace fs = std::filesystem;

namespace {

// Hand-over wire format: "tovra-handover\0" <cwd> "\0" then each argument followed by "\0".
constexpr std::string_view kMagic{"tovra-handover\0", 15};
constexpr size_t kMaxMessage = 1 << 20;

std::optional<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.size() >= sizeof addr.sun_path) {
        return std::nullopt;
    }
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return addr;
}

std::string encode(const Handover& h) {
    std::string m(kMagic);
    m += h.cwd;
    m.push_back('\0');
    for (const auto& a : h.args) {
        m += a;
        m.push_back('\0');
    }
    return m;
}

std::optional<Handover> decode(std::string_view m) {
    if (!m.starts_with(kMagic)) {
        return std::nullopt;
    }
    m.remove_prefix(kMagic.size());
    Handover h;
    bool first = true;
    while (!m.empty()) {
        const auto end = m.find('\0');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        (first ? h.cwd : h.args.emplace_back()) = std::string(m.substr(0, end));
        first = false;
        m.remove_prefix(end + 1);
    }
    return h;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Hands `mine` to the instance listening on `path`; true once it acknowledged.
bool hand_over(const fs::path& path, const Handover& mine) {
    const auto addr = socket_address(path);
    if (!addr) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    timeval tv{.tv_sec = 5, .tv_usec = 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0 &&
              write_all(fd, encode(mine)) && shutdown(fd, SHUT_WR) == 0;
    if (ok) {
        char ack = 0;
        ssize_t n;
        while ((n = recv(fd, &ack, 1, 0)) < 0 && errno == EINTR) {
        }
        ok = n == 1;
    }
    close(fd);
    return ok;
}

// A private folder for the fallback: ours, not a link, and closed to others.
bool private_folder(const fs::path& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

} // namespace

namespace {
struct Connection;
}

struct SingleInstance::Listener {
    std::function<void(Handover)> on_handover;
    guint source = 0;
    std::list<std::unique_ptr<Connection>> connections;
};

namespace {

struct Connection {
    int fd;
    std::string data;
    SingleInstance::Listener* listener;
};

void finish(Connection* c) {
    close(c->fd);
    std::erase_if(c->listener->connections, [c](const auto& p) { return p.get() == c; });
}

gboolean on_connection_data(gint fd, GIOCondition, gpointer user) {
    auto* c = static_cast<Connection*>(user);
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return G_SOURCE_CONTINUE;
    }
    if (n > 0 && c->data.size() + static_cast<size_t>(n) <= kMaxMessage) {
        c->data.append(buf, static_cast<size_t>(n));
        return G_SOURCE_CONTINUE;
    }
    if (n == 0) {
        if (auto h = decode(c->data)) {
            const char ack = 1;
            send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            c->listener->on_handover(std::move(*h));
        }
    }
    finish(c);
    return G_SOURCE_REMOVE;
}

gboolean on_accept(gint fd, GIOCondition, gpointer user) {
    const int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn >= 0) {
        // Only this user's processes may hand over.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
            close(conn);
            return G_SOURCE_CONTINUE;
        }
        auto* listener = static_cast<SingleInstance::Listener*>(user);
        auto* c = listener->connections
                      .emplace_back(std::make_unique<Connection>(Connection{conn, {}, listener}))
                      .get();
        g_unix_fd_add(conn, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      on_connection_data, c);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

std::optional<fs::path> SingleInstance::default_folder() {
    if (const char* run = g_getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
        return fs::path(run);
    }
    fs::path dir = fs::temp_directory_path() / ("tovra-" + std::to_string(getuid()));
    if (!private_folder(dir)) {
        return std::nullopt;
    }
    return dir;
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& name,
                                                        const Handover& mine,
                                                        std::optional<fs::path> folder) {
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    if (!folder) {
        folder = default_folder();
    }
    if (!folder) {
        return self; // nowhere to register: run on our own
    }
    self->socket_path_ = *folder / (name + ".sock");
    const fs::path lock_path = *folder / (name + ".lock");
    self->lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (self->lock_fd_ < 0) {
        return self;
    }
    if (flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        close(self->lock_fd_);
        self->lock_fd_ = -1;
        self->role_ = hand_over(self->socket_path_, mine) ? Role::handed_over : Role::unregistered;
        return self;
    }
    // We hold the lock: a socket file left behind by an earlier instance is stale.
    unlink(self->socket_path_.c_str());
    const auto addr = socket_address(self->socket_path_);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (!addr || fd < 0) {
        if (fd >= 0) {
            close(fd);
        }
        return self;
    }
    const mode_t old = umask(077);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
    umask(old);
    if (!bound || ::listen(fd, 8) != 0) {
        close(fd);
        return self;
    }
    self->listen_fd_ = fd;
    self->role_ = Role::first;
    return self;
}

void SingleInstance::listen(std::function<void(Handover)> on_handover) {
    if (listen_fd_ < 0 || listener_) {
        return;
    }
    listener_ = std::make_unique<Listener>();
    listener_->on_handover = std::move(on_handover);
    listener_->source = g_unix_fd_add(listen_fd_, G_IO_IN, on_accept, listener_.get());
}

SingleInstance::~SingleInstance() {
    if (listener_ && listener_->source) {
        g_source_remove(listener_->source);
    }
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) {
        close(lock_fd_);
    }
}

} // namespace tovra::platform
