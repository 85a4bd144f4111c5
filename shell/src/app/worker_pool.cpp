/*
 * Runs posted tasks on a fixed set of threads that share one queue under one mutex. ready_ wakes a
 * waiting thread on each post, and running_ with idle_ lets stop_within wait for tasks that have
 * already started.
 */
#include "app/worker_pool.hpp"

namespace tovra::app {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this](std::stop_token stop) { work(std::move(stop)); });
    }
}

WorkerPool::~WorkerPool() {
    for (auto& t : threads_) {
        t.request_stop();
    }
    threads_.clear(); // joins
}

bool WorkerPool::stop_within(std::chrono::milliseconds limit) {
    for (auto& t : threads_) {
        t.request_stop();
    }
    std::unique_lock lock(mutex_);
    tasks_.clear();
    // True at once when nothing is running; the threads are only joined later, by the destructor.
    return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkerPool::work(std::stop_token stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // Once stop is requested, this returns the predicate at once, so a thread keeps taking
            // queued tasks until the queue is empty; only the clear in stop_within drops them.
            if (!ready_.wait(lock, stop, [this] { return !tasks_.empty(); })) {
                return; // stop requested
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
            ++running_;
        }
        task();
        task = nullptr; // what it holds goes before the pool counts it as done
        std::lock_guard lock(mutex_);
        --running_;
        idle_.notify_all();
    }
}

} // namespace tovra::app
