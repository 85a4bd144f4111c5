#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keeper/keeper.hpp"
#include "platform/linux/keeper.hpp"

namespace tovra::platform {

namespace {

using keeper::Report;

constexpr const char* kKeeperName = "tovra-keeper";

std::mutex keeper_mutex;
std::optional<std::filesystem::path> keeper_override;

// The forked child of the shell: put the lifeline and the events pipe where the keeper expects
// them, then exec the keeper program. Only async-signal-safe calls until the exec: the shell is
// multi-threaded. When the exec fails, this copy of the shell becomes the keeper.
[[noreturn]] void become_keeper(int lifeline, int events, const char* keeper_path,
                                char* const* keeper_argv, const keeper::Command& command) {
    // Moved above the targets first, so that neither dup2 overwrites the other pipe.
    const int a = fcntl(lifeline, F_DUPFD, 64);
    const int b = fcntl(events, F_DUPFD, 64);
    dup2(a, keeper::kLifelineFd);
    dup2(b, keeper::kEventsFd);
    close_range(keeper::kEventsFd + 1, ~0U, 0);
    execve(keeper_path, keeper_argv, command.envp);
    keeper::run(command);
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

std::filesystem::path keeper_program() {
    {
        std::lock_guard lock(keeper_mutex);
        if (keeper_override) {
            return *keeper_override;
        }
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path() / kKeeperName;
}

void use_keeper_program(std::optional<std::filesystem::path> program) {
    std::lock_guard lock(keeper_mutex);
    keeper_override = std::move(program);
}

std::expected<ManagedProcess, std::string> launch_in_job(const LaunchSpec& spec) {
    // Everything the keeper and the core need is prepared before forking.
    const std::string program = spec.program.string();
    const std::string cwd = spec.cwd ? spec.cwd->string() : std::string();
    const std::string keeper_path = keeper_program().string();

    // tovra-keeper [--cwd DIR] -- PROGRAM [ARG...]; the core's argv is the tail from PROGRAM on.
    std::vector<std::string> arg_storage{keeper_path};
    if (spec.cwd) {
        arg_storage.insert(arg_storage.end(), {"--cwd", cwd});
    }
    arg_storage.push_back("--");
    const std::size_t core_arg0 = arg_storage.size();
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
    const keeper::Command command{.program = program.c_str(),
                                  .argv = argv.data() + core_arg0,
                                  .envp = envp.data(),
                                  .cwd = spec.cwd ? cwd.c_str() : nullptr};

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
        become_keeper(lifeline[0], events[1], keeper_path.c_str(), argv.data(), command);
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
