#include "platform/single_instance.hpp"

#include "platform/linux/fd.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <list>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tovra::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Hand-over wire format: "tovra-handover/2\0" <activation token> "\0" <cwd> "\0" then each
// argument followed by "\0". The first form, "tovra-handover\0" without the token, is still read.
constexpr std::string_view kMagic{"tovra-handover/2\0", 17};
constexpr std::string_view kMagicWithoutToken{"tovra-handover\0", 15};
constexpr size_t kMaxMessage = 1 << 20;
// How often a later start tries again while the instance holding the lock does not answer.
constexpr std::chrono::milliseconds kRetry{100};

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
    for (const std::string* field : {&h.activation_token, &h.cwd}) {
        m += *field;
        m.push_back('\0');
    }
    for (const auto& a : h.args) {
        m += a;
        m.push_back('\0');
    }
    return m;
}

std::optional<Handover> decode(std::string_view m) {
    Handover h;
    std::vector<std::string*> fixed;
    if (m.starts_with(kMagic)) {
        m.remove_prefix(kMagic.size());
        fixed = {&h.activation_token, &h.cwd};
    } else if (m.starts_with(kMagicWithoutToken)) {
        m.remove_prefix(kMagicWithoutToken.size());
        fixed = {&h.cwd};
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 0; !m.empty(); ++i) {
        const auto end = m.find('\0');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        (i < fixed.size() ? *fixed[i] : h.args.emplace_back()) = std::string(m.substr(0, end));
        m.remove_prefix(end + 1);
    }
    return h;
}

// Waits until `fd` is ready for `events` or `deadline` passes.
bool ready_by(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) {
            return true;
        }
        if (r == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Hands `message` to the instance listening on `path`; true once it acknowledged. An instance
// that accepted the connection but is not serving yet (busy before its event loop) is waited for
// until `deadline`.
bool hand_over(const fs::path& path, std::string_view message, Clock::time_point deadline) {
    const auto addr = socket_address(path);
    const Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!addr || !fd ||
        connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
        return false; // not listening yet, or gone
    }
    while (!message.empty()) {
        const ssize_t n = send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            message.remove_prefix(static_cast<size_t>(n));
        } else if (errno != EINTR && (errno != EAGAIN || !ready_by(fd.get(), POLLOUT, deadline))) {
            return false;
        }
    }
    if (shutdown(fd.get(), SHUT_WR) != 0) {
        return false;
    }
    while (ready_by(fd.get(), POLLIN, deadline)) {
        char ack = 0;
        const ssize_t n = recv(fd.get(), &ack, 1, 0);
        if (n == 1) {
            return true;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            return false; // closed without taking it, or the instance ended
        }
    }
    return false;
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

Handover Handover::of_this_start(int argc, char** argv) {
    Handover h;
    std::error_code ec;
    h.cwd = fs::current_path(ec).string();
    if (argc > 1) {
        h.args.assign(argv + 1, argv + argc);
    }
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (const char* token = std::getenv(name); token && *token) {
            h.activation_token = token;
            break;
        }
    }
    return h;
}

struct SingleInstance::Registration {
    Fd lock;
    Fd listening;
    fs::path socket_path;

    ~Registration() {
        if (listening) {
            unlink(socket_path.c_str());
        }
    }
};

SingleInstance::SingleInstance() : registration_(std::make_unique<Registration>()) {}
SingleInstance::~SingleInstance() = default;

// ---- Listening: the first instance takes hand-overs on the UI thread ----------------------

namespace {

struct Connection {
    SingleInstance::Listening::Listener* listener;
    Fd fd;
    guint source = 0;
    std::string data;

    Connection(SingleInstance::Listening::Listener* l, Fd f) : listener(l), fd(std::move(f)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (source) {
            g_source_remove(source);
        }
    }
};

} // namespace

struct SingleInstance::Listening::Listener {
    std::function<void(Handover)> on_handover;
    guint source = 0;
    std::list<Connection> connections;

    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() {
        if (source) {
            g_source_remove(source);
        }
    }

    void finish(Connection* c) {
        c->source = 0; // its source is being removed by returning G_SOURCE_REMOVE
        connections.remove_if([c](const Connection& other) { return &other == c; });
    }
};

namespace {

using Listener = SingleInstance::Listening::Listener;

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
    Listener* listener = c->listener;
    std::optional<Handover> handover;
    if (n == 0) {
        handover = decode(c->data);
        if (handover) {
            const char ack = 1;
            send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    listener->finish(c); // `c` is gone from here on
    if (handover) {
        listener->on_handover(std::move(*handover));
    }
    return G_SOURCE_REMOVE;
}

gboolean on_accept(gint fd, GIOCondition, gpointer user) {
    Fd conn(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn) {
        return G_SOURCE_CONTINUE;
    }
    // Only this user's processes may hand over.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        return G_SOURCE_CONTINUE;
    }
    auto* listener = static_cast<Listener*>(user);
    auto& c = listener->connections.emplace_back(listener, std::move(conn));
    c.source = g_unix_fd_add(c.fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                             on_connection_data, &c);
    return G_SOURCE_CONTINUE;
}

} // namespace

SingleInstance::Listening::Listening(std::unique_ptr<Listener> listener)
    : listener_(std::move(listener)) {}
SingleInstance::Listening::Listening(Listening&&) noexcept = default;
SingleInstance::Listening& SingleInstance::Listening::operator=(Listening&&) noexcept = default;
SingleInstance::Listening::~Listening() = default;

SingleInstance::Listening SingleInstance::listen(std::function<void(Handover)> on_handover) {
    if (role_ != Role::first || !registration_->listening) {
        return Listening(nullptr);
    }
    auto listener = std::make_unique<Listener>();
    listener->on_handover = std::move(on_handover);
    listener->source =
        g_unix_fd_add(registration_->listening.get(), G_IO_IN, on_accept, listener.get());
    return Listening(std::move(listener));
}

// ---- Deciding the role --------------------------------------------------------------------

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
                                                        std::optional<fs::path> folder,
                                                        std::chrono::milliseconds answer_wait) {
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    auto& reg = *self->registration_;
    if (!folder) {
        folder = default_folder();
    }
    if (!folder) {
        return self; // nowhere to register: run on our own
    }
    reg.socket_path = *folder / (name + ".sock");
    const fs::path lock_path = *folder / (name + ".lock");
    reg.lock.reset(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!reg.lock) {
        return self;
    }

    // While another instance holds the lock, this start may only hand over: it waits for that
    // instance to answer (it may still be on its way to its event loop), and takes its place only
    // once the lock is free.
    const std::string message = encode(mine);
    const auto deadline = Clock::now() + answer_wait;
    while (flock(reg.lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (hand_over(reg.socket_path, message, deadline)) {
            self->role_ = Role::handed_over;
            reg.lock.reset();
            return self;
        }
        if (Clock::now() >= deadline) {
            self->role_ = Role::not_answering;
            reg.lock.reset();
            return self;
        }
        std::this_thread::sleep_for(kRetry);
    }

    // We hold the lock: a socket file left behind by an earlier instance is stale.
    unlink(reg.socket_path.c_str());
    const auto addr = socket_address(reg.socket_path);
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!addr || !fd) {
        return self; // keeps the lock: later starts wait for us rather than run a second core
    }
    const mode_t old = umask(077);
    const bool bound = bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
    umask(old);
    if (!bound || ::listen(fd.get(), 8) != 0) {
        return self;
    }
    reg.listening = std::move(fd);
    self->role_ = Role::first;
    return self;
}

} // namespace tovra::platform
