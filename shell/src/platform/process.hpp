#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tovra::platform {

struct LaunchSpec {
    std::filesystem::path program;            // absolute
    std::vector<std::string> args;            // without the program itself
    std::vector<std::string> env;             // "NAME=value", complete
    std::optional<std::filesystem::path> cwd; // inherited when empty
};

// A process started inside a kill-on-close job. Move-only; letting go of the last owner ends the
// job, like closing the last handle of a job object.
//
// Linux: a small keeper process (the `tovra-keeper` program beside the shell, exec'd right after
// the fork; the forked shell itself when that program is missing) is the process's parent and the
// sub-reaper of everything it starts. The process leads its own session and process group. The
// keeper holds the read end of a lifeline pipe whose only write end this object holds; when that
// end closes, because the shell stopped the process or ended in any way including kill -9, the
// keeper SIGKILLs the process group and every remaining descendant, reaps them and exits.
// A thread of this object watches the keeper: should the keeper itself be killed, the shell ends
// the process's group, its session and every descendant it can still find.
class ManagedProcess {
  public:
    ManagedProcess(ManagedProcess&&) noexcept;
    ManagedProcess& operator=(ManagedProcess&&) noexcept;
    ManagedProcess(const ManagedProcess&) = delete;
    ManagedProcess& operator=(const ManagedProcess&) = delete;
    // Stops the process and its whole tree unless that was done or the job was kept (release).
    ~ManagedProcess();

    pid_t pid() const;    // the process; also its process-group and session id
    pid_t keeper() const; // the keeper, a child of the shell; -1 once reaped

    struct Job;

  private:
    explicit ManagedProcess(std::unique_ptr<Job> job);
    std::unique_ptr<Job> job_;

    friend std::expected<ManagedProcess, std::string> launch_in_job(const LaunchSpec&);
    friend std::optional<unsigned> exit_code(const ManagedProcess&);
    friend void release(ManagedProcess&&);
    friend void stop(ManagedProcess&);
};

// Starts the program hidden (no terminal; standard streams inherited) inside a job. The error is
// the system's text for why it could not start (for example "No such file or directory").
std::expected<ManagedProcess, std::string> launch_in_job(const LaunchSpec& spec);

// The process's exit code once it has ended, without waiting. A process ended by a signal reports
// 128 + the signal number, as shells do; one the shell had to end itself because its keeper was
// killed reports 137 (SIGKILL). Nothing while it runs.
std::optional<unsigned> exit_code(const ManagedProcess& p);

// Lets go of a process that ended on its own, stopping nothing: its job is kept for the rest of
// the shell's life (like a job handle that is never closed), so whatever the process left behind
// still ends with the shell.
void release(ManagedProcess&& p);

// Ends the process group and every descendant with SIGKILL, then waits until all have gone.
// Doing it again does nothing.
void stop(ManagedProcess& p);

} // namespace tovra::platform
