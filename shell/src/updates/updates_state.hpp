#pragma once

#include "updates/manifest.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace tovra::updates {

// Shared state `Updates`: the update the last successful check found, under a lock held only to
// read or replace it (never during a download), and the current or last download's progress as
// two lock-free counters that the UI thread may read at any time.
class Updates {
  public:
    std::optional<Release> pending() const {
        std::lock_guard lock(mutex_);
        return pending_;
    }
    void remember(std::optional<Release> release) {
        std::lock_guard lock(mutex_);
        pending_ = std::move(release);
    }

    std::atomic<std::uint64_t> downloaded{0};
    std::atomic<std::uint64_t> total{0}; // announced length; 0 while unknown

  private:
    mutable std::mutex mutex_;
    std::optional<Release> pending_;
};

} // namespace tovra::updates
