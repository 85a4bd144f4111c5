#pragma once

#include "platform/process.hpp"

#include <mutex>
#include <optional>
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

inline constexpr std::string_view kStarting = "starting";

// Shared state `Core`: the start-up result and the running process, locked separately so the
// supervisor never holds both.
class Core {
  public:
    using Result = std::variant<CoreConnection, std::string>;

    Result result() const {
        std::lock_guard lock(result_mutex_);
        return result_;
    }
    void publish(Result r) {
        std::lock_guard lock(result_mutex_);
        result_ = std::move(r);
    }
    // True while start-up has not finished (the failure text is exactly "starting").
    bool starting() const {
        std::lock_guard lock(result_mutex_);
        auto* text = std::get_if<std::string>(&result_);
        return text && *text == kStarting;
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
    Result result_{std::string(kStarting)};
    mutable std::mutex process_mutex_;
    std::optional<CoreProcess> process_;
};

} // namespace tovra::supervisor
