#include "platform/process.hpp"

#include "platform/linux/keeper/keeper.hpp"
#include "platform/linux/fd.hpp"
#include "platform/linux/keeper.hpp"
#include "platform/linux/process_tree.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// Reads one whole report; false at end-of-file (the keeper is gone) or on an error.
bool read_report(int fd, Report& r) {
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

unsigned decode_status(int status) {
    if (WIFSIGNALED(status)) {
        return 128U + static_cast<unsigned>(WTERMSIG(status));
    }
    return static_cast<unsigned>(WEXITSTATUS(status));
}

} // namespace

struct ManagedProcess::Job {
    pid_t pid = -1;
    Fd lifeline; // the shell's end; closing it ends the job
    Fd events;   // the keeper's reports; read only by the watcher once it runs
    std::thread watcher;

    mutable std::mutex mutex;
    pid_t keeper = -1; // -1 once reaped
    std::optional<unsigned> exit_code;
    bool stopping = false;
    bool keeper_lost = false;

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() { stop(); }

    // The watcher: keeps the core's exit status, and takes over the keeper's duty when the
    // keeper is gone without being asked to go.
    void watch() {
        Report r{};
        while (read_report(events.get(), r)) {
            if (r.kind == Report::exited) {
                std::lock_guard lock(mutex);
                exit_code = decode_status(r.value);
            }
        }
        // The events pipe reached its end: the keeper exited, as asked or killed.
        bool lost = false;
        pid_t reap = -1;
        {
            std::lock_guard lock(mutex);
            lost = keeper_lost = !stopping;
            reap = keeper;
        }
        if (lost) {
            end_orphaned_tree(pid);
        }
        wait_for(reap);
        std::lock_guard lock(mutex);
        keeper = -1;
        if (lost && !exit_code) {
            exit_code = 128U + SIGKILL;
        }
    }

    void stop() {
        bool lost = false;
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                return;
            }
            stopping = true;
            lost = keeper_lost;
        }
        // The group is ended at once; the keeper then finds what left it. After a lost keeper
        // the group is gone and its id may belong to someone else.
        if (pid > 0 && !lost) {
            kill(-pid, SIGKILL);
        }
        lifeline.reset();
        if (watcher.joinable()) {
            watcher.join();
        }
    }
};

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

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    Fd lifeline_read(fds[0]), lifeline_write(fds[1]);
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    Fd events_read(fds[0]), events_write(fds[1]);
    const pid_t keeper = fork();
    if (keeper < 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    if (keeper == 0) {
        become_keeper(lifeline_read.get(), events_write.get(), keeper_path.c_str(), argv.data(),
                      command);
    }
    lifeline_read.reset();
    events_write.reset();

    auto job = std::make_unique<ManagedProcess::Job>();
    job->keeper = keeper;
    job->lifeline = std::move(lifeline_write);
    job->events = std::move(events_read);
    Report first{};
    if (!read_report(job->events.get(), first) || first.kind != Report::started) {
        const int err = first.kind == Report::exec_failed ? first.value : ECHILD;
        job->lifeline.reset();
        wait_for(keeper);
        job->keeper = -1;
        return std::unexpected(std::string(std::strerror(err)));
    }
    job->pid = first.value;
    job->watcher = std::thread([j = job.get()] { j->watch(); });
    return ManagedProcess(std::move(job));
}

ManagedProcess::ManagedProcess(std::unique_ptr<Job> job) : job_(std::move(job)) {}
ManagedProcess::ManagedProcess(ManagedProcess&&) noexcept = default;
ManagedProcess& ManagedProcess::operator=(ManagedProcess&&) noexcept = default;
ManagedProcess::~ManagedProcess() = default;

pid_t ManagedProcess::pid() const {
    return job_ ? job_->pid : -1;
}

pid_t ManagedProcess::keeper() const {
    if (!job_) {
        return -1;
    }
    std::lock_guard lock(job_->mutex);
    return job_->keeper;
}

std::optional<unsigned> exit_code(const ManagedProcess& p) {
    if (!p.job_) {
        return std::nullopt;
    }
    std::lock_guard lock(p.job_->mutex);
    return p.job_->exit_code;
}

void release(ManagedProcess&& p) {
    if (!p.job_) {
        return;
    }
    // Kept until the process ends; destroyed with the other statics after main returns, which
    // ends whatever is left just as the end of the process would.
    static std::mutex kept_mutex;
    static std::vector<std::unique_ptr<ManagedProcess::Job>> kept;
    std::lock_guard lock(kept_mutex);
    kept.push_back(std::move(p.job_));
}

void stop(ManagedProcess& p) {
    if (p.job_) {
        p.job_->stop();
    }
}

} // namespace tovra::platform
