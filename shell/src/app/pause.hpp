#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tovra::app {

// Sleeps for `d` unless `stop` is requested first; false when it was.
inline bool pause_for(std::chrono::milliseconds d, const std::stop_token& stop) {
    std::mutex m;
    std::condition_variable_any woken;
    std::unique_lock lock(m);
    woken.wait_for(lock, stop, d, [] { return false; });
    return !stop.stop_requested();
}

} // namespace tovra::app
