#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tovra::app {

// A few threads for the long commands. Ending the pool drops the tasks not yet started and waits
// for the running ones, so these must give up their waits when the shell closes (see
// ShellContext::stopping).
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);

    // Asks the threads to stop, drops the tasks not yet started and waits at most `limit` for the
    // running ones to return; false when one is still running then.
    bool stop_within(std::chrono::milliseconds limit);

  private:
    void work(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    std::size_t running_ = 0;
    std::vector<std::jthread> threads_; // last: they end before what they use
};

} // namespace tovra::app
