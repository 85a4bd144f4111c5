#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tovra::platform {

// A process started inside a kill-on-close job.
//
// Linux: a small keeper process (the `tovra-keeper` program beside the shell, exec'd right after
// the fork; the forked shell itself when that program is missing) is the process's parent and the
// sub-reaper of everything it starts. The process leads its own session and process group. The
// keeper holds the read end of a lifeline pipe whose only write end is `lifeline` in the shell;
// when that end closes, because the shell stopped the process or ended in any way including
// kill -9, the keeper SIGKILLs the process group and every remaining descendant, reaps them and
// exits.
struct ManagedProcess {
    pid_t pid = -1;     // the process; also its process-group id
    pid_t keeper = -1;  // the keeper, a child of the shell
    int lifeline = -1;  // write end of the lifeline; never written
    int events = -1;    // read end of the keeper's reports (the process's wait status)
};

struct LaunchSpec {
    std::filesystem::path program;                // absolute
    std::vector<std::string> args;                // without the program itself
    std::vector<std::string> env;                 // "NAME=value", complete
    std::optional<std::filesystem::path> cwd;     // inherited when empty
};

// Starts the program hidden (no terminal; standard streams inherited) inside a job. The error is
// the system's text for why it could not start (for example "No such file or directory").
std::expected<ManagedProcess, std::string> launch_in_job(const LaunchSpec& spec);

// The process's exit code when it has ended, without waiting. A process ended by a signal reports
// 128 + the signal number, as shells do. Nothing while it runs or when the question fails.
std::optional<unsigned> exit_code(ManagedProcess& p);

// Lets go of a process that ended on its own, stopping nothing: the lifeline stays open for the
// rest of the shell's life (like a job handle that is never closed), so whatever the process left
// behind still ends with the shell.
void release(ManagedProcess& p);

// Ends the process group and every descendant with SIGKILL, then waits until all have gone.
void stop(ManagedProcess& p);

} // namespace tovra::platform
