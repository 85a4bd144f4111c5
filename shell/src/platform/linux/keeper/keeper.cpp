#include "platform/linux/keeper/keeper.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra::keeper {

namespace {

// Owns one descriptor; closing needs nothing but the system call.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

void put(Report r) {
    while (write(kEventsFd, &r, sizeof r) < 0 && errno == EINTR) {
    }
}

pid_t parse_pid(const char* s) {
    pid_t pid = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        pid = pid * 10 + (*s - '0');
    }
    return pid;
}

// Parent pid from /proc/<pid>/stat; -1 when the process is gone.
pid_t parent_of(int proc_dir, const char* pid_text) {
    char path[32];
    size_t n = 0;
    for (const char* s = pid_text; *s && n < 20; ++s) {
        path[n++] = *s;
    }
    for (const char* s = "/stat"; *s; ++s) {
        path[n++] = *s;
    }
    path[n] = '\0';
    const Fd fd(openat(proc_dir, path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return -1;
    }
    char buf[512];
    const ssize_t len = read(fd.get(), buf, sizeof buf - 1);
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
    return parse_pid(close_paren + 4);
}

// SIGKILLs every direct child of the keeper. Orphans of the tree are re-parented to the keeper
// (it is their sub-reaper), so repeating this until no child is left ends every descendant.
void kill_children(pid_t self) {
    const Fd dir(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return;
    }
    alignas(8) char buf[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir.get(), buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<struct dirent64*>(buf + off);
            off += d->d_reclen;
            if (d->d_name[0] >= '1' && d->d_name[0] <= '9' &&
                parent_of(dir.get(), d->d_name) == self) {
                kill(parse_pid(d->d_name), SIGKILL);
            }
        }
    }
}

void end_everything(pid_t group) {
    const pid_t self = getpid();
    for (;;) {
        kill(-group, SIGKILL);
        kill_children(self);
        int status = 0;
        if (waitpid(-1, &status, 0) < 0 && errno == ECHILD) {
            return;
        }
    }
}

[[noreturn]] void run_core(const Command& c, int error_fd) {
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
    if (!c.cwd || chdir(c.cwd) == 0) {
        execve(c.program, c.argv, c.envp);
    }
    const int err = errno;
    while (write(error_fd, &err, sizeof err) < 0 && errno == EINTR) {
    }
    _exit(127);
}

} // namespace

void run(const Command& command) {
    close_range(kEventsFd + 1, ~0U, 0);
    prctl(PR_SET_NAME, "tovra-keeper");

    // Out of the shell's session, deaf to terminal and polite-stop signals: the keeper must
    // outlive the shell by exactly as long as it takes to end the tree.
    setsid();
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    constexpr int ignored[] = {SIGHUP,  SIGINT,  SIGTERM, SIGQUIT,
                               SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};
    for (int sig : ignored) {
        sigaction(sig, &ign, nullptr);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_SETMASK, &chld, nullptr);
    const int sfd = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);

    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        put({Report::exec_failed, errno});
        _exit(0);
    }
    // _Fork: no fork handlers run, which keeps the in-process keeper's child async-signal-safe.
    const pid_t core = _Fork();
    if (core < 0) {
        put({Report::exec_failed, errno});
        _exit(0);
    }
    if (core == 0) {
        close(kLifelineFd);
        close(kEventsFd);
        close(sfd);
        close(err_pipe[0]);
        run_core(command, err_pipe[1]);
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
        put({Report::exec_failed, exec_errno});
        _exit(0);
    }
    put({Report::started, core});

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
                put({Report::exited, status});
            }
        }
    }
    end_everything(core);
    _exit(0);
}

} // namespace tovra::keeper
