#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra::platform {

namespace {

// What the keeper reports through the events pipe; 8 bytes, so each write is atomic.
struct Report {
    enum Kind : int { started = 1, exec_failed = 2, exited = 3 };
    int kind;
    int value; // pid, errno or wait status
};

// ---- Keeper side --------------------------------------------------------------------------
// The keeper is forked from a multi-threaded process and never execs, so from here on only
// async-signal-safe calls are made: no allocation, no locks, no stdio.

constexpr int kLifelineFd = 3;
constexpr int kEventsFd = 4;

void put(int fd, Report r) {
    while (write(fd, &r, sizeof r) < 0 && errno == EINTR) {
    }
}

// Parent pid of `pid` from /proc/<pid>/stat; -1 when it is gone.
pid_t parent_of(const char* pid_text) {
    char path[64] = "/proc/";
    size_t n = 6;
    for (const char* s = pid_text; *s && n < 40; ++s) {
        path[n++] = *s;
    }
    const char* tail = "/stat";
    for (const char* s = tail; *s; ++s) {
        path[n++] = *s;
    }
    path[n] = '\0';
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char buf[512];
    const ssize_t len = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (len <= 0) {
        return -1;
    }
    buf[len] = '\0';
    // "pid (comm) S ppid ...": comm may hold spaces and parentheses, so look for the last ')'.
    const char* close_paren = nullptr;
    for (ssize_t i = 0; i < len; ++i) {
        if (buf[i] == ')') {
            close_paren = buf + i;
        }
    }
    if (!close_paren || close_paren + 4 >= buf + len) {
        return -1;
    }
    pid_t ppid = 0;
    for (const char* s = close_paren + 4; *s >= '0' && *s <= '9'; ++s) {
        ppid = ppid * 10 + (*s - '0');
    }
    return ppid;
}

// SIGKILLs every direct child of the keeper. Orphans of the tree are re-parented to the keeper
// (it is their sub-reaper), so repeating this until no child is left ends every descendant.
void kill_children(pid_t self) {
    const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return;
    }
    alignas(8) char buf[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<struct dirent64*>(buf + off);
            off += d->d_reclen;
            if (d->d_name[0] < '1' || d->d_name[0] > '9') {
                continue;
            }
            if (parent_of(d->d_name) == self) {
                pid_t pid = 0;
                for (const char* s = d->d_name; *s; ++s) {
                    pid = pid * 10 + (*s - '0');
                }
                kill(pid, SIGKILL);
            }
        }
    }
    close(dir);
}

void end_everything(pid_t group) {
    const pid_t self = getpid();
    for (;;) {
        kill(-group, SIGKILL);
        kill_children(self);
        int status = 0;
        const pid_t w = waitpid(-1, &status, 0);
        if (w < 0 && errno == ECHILD) {
            return;
        }
    }
}

[[noreturn]] void run_core(const char* program, char* const* argv, char* const* envp,
                           const char* cwd, int error_fd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        sigaction(sig, &dfl, nullptr);
    }
    // Its own session: no controlling terminal, and the leader of its own process group.
    setsid();
    if (!cwd || chdir(cwd) == 0) {
        execve(program, argv, envp);
    }
    const int err = errno;
    while (write(error_fd, &err, sizeof err) < 0 && errno == EINTR) {
    }
    _exit(127);
}

[[noreturn]] void run_keeper(int lifeline, int events, const char* program, char* const* argv,
                             char* const* envp, const char* cwd) {
    // Keep exactly the lifeline and the events pipe; every other descriptor of the shell goes.
    const int a = fcntl(lifeline, F_DUPFD, 64);
    const int b = fcntl(events, F_DUPFD, 64);
    dup2(a, kLifelineFd);
    dup2(b, kEventsFd);
    close_range(kEventsFd + 1, ~0U, 0);

    // Out of the shell's session, deaf to terminal and polite-stop signals: the keeper must
    // outlive the shell by exactly as long as it takes to end the tree.
    setsid();
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
        sigaction(sig, &ign, nullptr);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    const int sfd = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);

    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        put(kEventsFd, {Report::exec_failed, errno});
        _exit(0);
    }
    // _Fork: no fork handlers run, which keeps this child async-signal-safe.
    const pid_t core = _Fork();
    if (core < 0) {
        put(kEventsFd, {Report::exec_failed, errno});
        _exit(0);
    }
    if (core == 0) {
        close(kLifelineFd);
        close(kEventsFd);
        close(sfd);
        close(err_pipe[0]);
        run_core(program, argv, envp, cwd, err_pipe[1]);
    }
    close(err_pipe[1]);
    int exec_errno = 0;
    ssize_t got;
    while ((got = read(err_pipe[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    close(err_pipe[0]);
    if (got == static_cast<ssize_t>(sizeof exec_errno)) {
        int status;
        while (waitpid(core, &status, 0) < 0 && errno == EINTR) {
        }
        put(kEventsFd, {Report::exec_failed, exec_errno});
        _exit(0);
    }
    put(kEventsFd, {Report::started, core});

    for (;;) {
        pollfd fds[2] = {{kLifelineFd, POLLIN, 0}, {sfd, POLLIN, 0}};
        if (poll(fds, sfd >= 0 ? 2 : 1, sfd >= 0 ? -1 : 200) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents) {
            char c;
            const ssize_t n = read(kLifelineFd, &c, 1);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                break; // the shell's end closed: stop requested, or the shell is gone
            }
        }
        signalfd_siginfo info;
        while (sfd >= 0 && read(sfd, &info, sizeof info) > 0) {
        }
        int status = 0;
        pid_t w;
        while ((w = waitpid(-1, &status, WNOHANG)) > 0) {
            if (w == core) {
                put(kEventsFd, {Report::exited, status});
            }
        }
    }
    end_everything(core);
    _exit(0);
}

// ---- Shell side ---------------------------------------------------------------------------

bool read_report(int fd, Report& r, bool block) {
    if (!block) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            return false;
        }
    }
    for (;;) {
        const ssize_t n = read(fd, &r, sizeof r);
        if (n == static_cast<ssize_t>(sizeof r)) {
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

void wait_for(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::expected<ManagedProcess, std::string> launch_in_job(const LaunchSpec& spec) {
    // Everything the keeper and the core need is prepared before forking.
    const std::string program = spec.program.string();
    std::vector<std::string> arg_storage;
    arg_storage.push_back(program);
    arg_storage.insert(arg_storage.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& a : arg_storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env_storage = spec.env;
    std::vector<char*> envp;
    for (auto& e : env_storage) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const std::string cwd = spec.cwd ? spec.cwd->string() : std::string();

    int lifeline[2];
    int events[2];
    if (pipe2(lifeline, O_CLOEXEC) != 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    if (pipe2(events, O_CLOEXEC) != 0) {
        const int err = errno;
        close(lifeline[0]);
        close(lifeline[1]);
        return std::unexpected(std::string(std::strerror(err)));
    }
    const pid_t keeper = fork();
    if (keeper < 0) {
        const int err = errno;
        for (int fd : {lifeline[0], lifeline[1], events[0], events[1]}) {
            close(fd);
        }
        return std::unexpected(std::string(std::strerror(err)));
    }
    if (keeper == 0) {
        run_keeper(lifeline[0], events[1], program.c_str(), argv.data(), envp.data(),
                   spec.cwd ? cwd.c_str() : nullptr);
    }
    close(lifeline[0]);
    close(events[1]);

    ManagedProcess p{.pid = -1, .keeper = keeper, .lifeline = lifeline[1], .events = events[0]};
    Report first{};
    if (!read_report(p.events, first, true) || first.kind != Report::started) {
        const int err = first.kind == Report::exec_failed ? first.value : ECHILD;
        close(p.lifeline);
        close(p.events);
        wait_for(keeper);
        return std::unexpected(std::string(std::strerror(err)));
    }
    p.pid = first.value;
    return p;
}

std::optional<unsigned> exit_code(ManagedProcess& p) {
    if (p.events < 0) {
        return std::nullopt;
    }
    Report r{};
    while (read_report(p.events, r, false)) {
        if (r.kind == Report::exited) {
            if (WIFEXITED(r.value)) {
                return static_cast<unsigned>(WEXITSTATUS(r.value));
            }
            if (WIFSIGNALED(r.value)) {
                return 128U + static_cast<unsigned>(WTERMSIG(r.value));
            }
        }
    }
    return std::nullopt;
}

void release(ManagedProcess& p) {
    if (p.events >= 0) {
        close(p.events);
        p.events = -1;
    }
    // p.lifeline is deliberately left open until the shell ends.
}

void stop(ManagedProcess& p) {
    if (p.pid > 0) {
        kill(-p.pid, SIGKILL);
    }
    if (p.lifeline >= 0) {
        close(p.lifeline); // the keeper ends every remaining descendant, then exits
        p.lifeline = -1;
    }
    if (p.keeper > 0) {
        wait_for(p.keeper);
        p.keeper = -1;
    }
    release(p);
}

} // namespace tovra::platform
