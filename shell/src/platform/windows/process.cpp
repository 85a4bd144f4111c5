/*
 * Implements ManagedProcess on Windows as a pimpl whose Job holds a win::JobProcess. Each accessor
 * checks job_ first, because a moved-from or released ManagedProcess has none; it then answers
 * with -1, nullopt or no action.
 */
#include "platform/process.hpp"

#include "platform/windows/job.hpp"

namespace tovra::platform {

// Windows has no keeper: the job object itself ends the tree when its last handle closes.
struct ManagedProcess::Job {
    win::JobProcess process;
};

std::expected<ManagedProcess, std::string> launch_in_job(const LaunchSpec& spec) {
    auto process = win::JobProcess::launch(spec);
    if (!process) {
        return std::unexpected(process.error());
    }
    return ManagedProcess(std::make_unique<ManagedProcess::Job>(std::move(*process)));
}

ManagedProcess::ManagedProcess(std::unique_ptr<Job> job) : job_(std::move(job)) {}
ManagedProcess::ManagedProcess(ManagedProcess&&) noexcept = default;
ManagedProcess& ManagedProcess::operator=(ManagedProcess&&) noexcept = default;
ManagedProcess::~ManagedProcess() = default;

pid_t ManagedProcess::pid() const {
    return job_ ? static_cast<pid_t>(job_->process.pid()) : -1;
}

// There is never a separate keeper process here, so the answer is always -1.
pid_t ManagedProcess::keeper() const {
    return -1;
}

std::optional<unsigned> exit_code(const ManagedProcess& p) {
    return p.job_ ? p.job_->process.exit_code() : std::nullopt;
}

// The process is moved out of the job wrapper, and then job_ is cleared. Later pid, exit_code and
// stop calls on p find no job.
void release(ManagedProcess&& p) {
    if (p.job_) {
        std::move(p.job_->process).release();
        p.job_.reset();
    }
}

void stop(ManagedProcess& p) {
    if (p.job_) {
        p.job_->process.stop();
    }
}

} // namespace tovra::platform
