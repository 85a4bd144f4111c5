#pragma once

#include "platform/process.hpp"
#include "platform/windows/handle.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::platform::win {

// A process started hidden (CREATE_NO_WINDOW, a process group of its own, standard streams not
// redirected) inside an unnamed job object with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE. It starts
// suspended and runs only once it is in the job, so nothing it starts can slip out. Closing the
// job handle, in the destructor or because the shell ended in any way, ends every process in the
// job: the process, its children and grandchildren whose parents have already gone.
class JobProcess {
  public:
    // The error is the system's text for why it could not start ("The system cannot find the
    // file specified."). The program is taken as given: no search path, no added extension.
    static std::expected<JobProcess, std::string> launch(const LaunchSpec& spec);

    JobProcess(JobProcess&&) noexcept = default;
    JobProcess& operator=(JobProcess&&) noexcept = default;
    // Ends the job (and so the whole tree) unless it was kept by release().
    ~JobProcess() = default;

    std::uint32_t pid() const { return pid_; }
    // False when the job could not be made; the process then runs without one.
    bool in_job() const { return static_cast<bool>(job_); }

    // The exit code once the process has ended, without waiting; nothing while it runs.
    std::optional<unsigned> exit_code() const;

    // Lets go of a process that ended on its own: the job handle stays open for the rest of the
    // shell's life, so whatever the process left behind still ends with the shell.
    void release() &&;

    // "taskkill /PID <pid> /T /F", then ends everything left in the job, then the process, and
    // waits until it has ended. Doing it again does nothing.
    void stop();

  private:
    JobProcess() = default;
    Handle process_;
    Handle thread_;
    Handle job_;
    std::uint32_t pid_ = 0;
};

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring quote_argument(std::wstring_view arg);

// The command line for `program` and `args`: each quoted as above, separated by spaces.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args);

// A UTF-16 environment block ("NAME=value" strings, each ended by a null, then one more null),
// sorted by name without regard to case as Windows expects. Nothing when an entry is not valid
// UTF-8 or has no name.
std::optional<std::wstring> environment_block(const std::vector<std::string>& env);

} // namespace tovra::platform::win
