#pragma once

#include "platform/process.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <variant>

namespace tovra::supervisor {

// What the web UI needs to reach the core; never written to disk.
struct CoreConnection {
    std::string url;          // "http://127.0.0.1:<port>"
    std::string token;        // 64 lower-case hex
    std::string review_token; // 64 lower-case hex

    bool operator==(const CoreConnection&) const = default;
};

// A started core: the leader of its own process group, owning the job that ends its whole tree
// (see platform::ManagedProcess). Whoever holds it last ends the core.
using CoreProcess = platform::ManagedProcess;

// What the page is told while start-up has not finished.
inline constexpr std::string_view kStarting = "starting";

// Shared state `Core`: the start-up outcome and the running process, locked separately so the
// supervisor never holds both.
class Core {
  public:
    // Start-up's outcome: the connection, or the sentence saying why the core is not there.
    using Result = std::variant<CoreConnection, std::string>;

    // The outcome; nothing while start-up has not finished.
    std::optional<Result> result() const {
        std::lock_guard lock(result_mutex_);
        return result_;
    }
    // Ends start-up with its outcome and wakes everyone waiting for it.
    void publish(Result r) {
        {
            std::lock_guard lock(result_mutex_);
            result_ = std::move(r);
        }
        published_.notify_all();
    }
    // Waits until start-up has finished, `limit` has passed or `stop` is requested; the outcome,
    // or nothing while start-up goes on.
    std::optional<Result> wait_for_result(std::chrono::milliseconds limit,
                                          std::stop_token stop = {}) const {
        std::unique_lock lock(result_mutex_);
        published_.wait_for(lock, stop, limit, [this] { return result_.has_value(); });
        return result_;
    }

    // Puts a process into the slot; returns what was there before.
    std::optional<CoreProcess> put_process(CoreProcess p) {
        std::lock_guard lock(process_mutex_);
        return std::exchange(process_, std::move(p));
    }
    // Takes the process out; the slot is empty afterwards, so a core is stopped at most once.
    std::optional<CoreProcess> take_process() {
        std::lock_guard lock(process_mutex_);
        return std::exchange(process_, std::nullopt);
    }

  private:
    mutable std::mutex result_mutex_;
    mutable std::condition_variable_any published_;
    std::optional<Result> result_;
    mutable std::mutex process_mutex_;
    std::optional<CoreProcess> process_;
};

} // namespace tovra::supervisor
