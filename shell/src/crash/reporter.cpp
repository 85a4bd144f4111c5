/*
 * Sends crash reports in the background. Reporter keeps its options, breadcrumbs and a shared
 * Sender under its mutex. start creates a Sender with one worker thread; capture_error builds an
 * envelope and enqueues it; the worker posts each body through a curl multi handle. close and the
 * destructor detach the Sender before stopping it, so no lock is held while joining and callers
 * holding a copy finish with it.
 */
#include "crash/reporter.hpp"

#include "crash/dsn.hpp"
#include "net/curl_library.hpp"

#include <atomic>
#include <condition_variable>
#include <random>
#include <thread>

namespace tovra::crash {

namespace {

// Reports the whole chunk as consumed so curl carries on; the response is ignored.
size_t discard_body(char*, size_t size, size_t count, void*) {
    return size * count;
}

} // namespace

struct Reporter::Sender {
    Dsn dsn;
    std::chrono::milliseconds request_timeout;
    std::size_t max_queued;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    // True while the worker posts a body outside the lock, so wait_idle does not report idle
    // between the pop and the send.
    bool sending = false;
    bool stopping = false;
    // Atomic because send reads it without the mutex. Nothing here clears it, so a stopped Sender
    // sends nothing more.
    std::atomic<bool> abort{false};
    const net::CurlLibrary* curl = nullptr;
    CURLM* multi = nullptr;
    std::thread thread;

    Sender(Dsn d, std::chrono::milliseconds timeout, std::size_t max)
        : dsn(std::move(d)), request_timeout(timeout), max_queued(max) {
        // Without the curl library, multi stays null, and start refuses such a Sender.
        curl = net::curl_library();
        multi = curl ? curl->multi_init() : nullptr;
    }

    ~Sender() {
        stop();
        if (multi) {
            curl->multi_cleanup(multi);
        }
    }

    void begin() {
        thread = std::thread([this] { run(); });
    }

    bool enqueue(std::string body) {
        {
            std::lock_guard lock(mutex);
            // Refuses when stopping or when max_queued bodies are waiting; a max of zero refuses
            // every report.
            if (stopping || queue.size() >= max_queued) {
                return false;
            }
            queue.push_back(std::move(body));
        }
        changed.notify_all();
        return true;
    }

    bool wait_idle(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        // False when, at the timeout, bodies are still queued or a send is in progress.
        return changed.wait_for(lock, timeout, [this] { return queue.empty() && !sending; });
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        abort = true;
        changed.notify_all();
        if (multi) {
            curl->multi_wakeup(multi); // ends a transfer's wait at once
        }
        if (thread.joinable()) {
            thread.join();
        }
    }

    void run() {
        for (;;) {
            std::string body;
            {
                std::unique_lock lock(mutex);
                // Stopping wins over queued bodies: whatever is still queued is discarded.
                changed.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping) {
                    return;
                }
                body = std::move(queue.front());
                queue.pop_front();
                sending = true;
            }
            send(body);
            {
                std::lock_guard lock(mutex);
                sending = false;
            }
            changed.notify_all();
        }
    }

    // Best effort: a report that cannot be delivered is dropped, never retried in a loop.
    void send(const std::string& body) {
        if (!multi) {
            return;
        }
        CURL* easy = curl->easy_init();
        if (!easy) {
            return;
        }
        const std::string user_agent = "tovra-desktop/" + std::string(app::kVersion);
        curl_slist* headers = nullptr;
        headers = curl->slist_append(headers, "Content-Type: application/x-sentry-envelope");
        headers = curl->slist_append(headers, ("X-Sentry-Auth: " + auth_header(dsn)).c_str());
        curl->easy_setopt(easy, CURLOPT_URL, dsn.envelope_url.c_str());
        curl->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl->easy_setopt(easy, CURLOPT_POST, 1L);
        // CURLOPT_POSTFIELDS does not copy the data, so body must stay alive until the handle is
        // removed below.
        curl->easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        curl->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl->easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
        curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard_body);
        curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request_timeout.count()));
        // Limits the transfer to the DSN's own scheme, so plain http is possible only with a test
        // DSN.
        curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR,
                         dsn.envelope_url.starts_with("https://") ? "https" : "http");
        // Redirects are not followed, so a report goes only to the DSN's host.
        curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // Abandoning a transfer must not wait for a slow name lookup to finish.
        curl->easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
        curl->multi_add_handle(multi, easy);
        int still_running = 1;
        // Each poll waits at most 500 ms, so an abort is noticed within half a second even without
        // a wakeup. The request timeout ends slow transfers.
        while (still_running && !abort) {
            if (curl->multi_perform(multi, &still_running) != CURLM_OK) {
                break;
            }
            if (still_running) {
                curl->multi_poll(multi, nullptr, 0, 500, nullptr);
            }
        }
        curl->multi_remove_handle(multi, easy);
        curl->easy_cleanup(easy);
        curl->slist_free_all(headers);
    }
};

Reporter::Reporter() : Reporter(Options{}) {}

Reporter::Reporter(Options options) : options_(std::move(options)) {}

Reporter::~Reporter() {
    std::shared_ptr<Sender> sender;
    {
        std::lock_guard lock(mutex_);
        sender = std::move(sender_);
    }
    if (sender) {
        sender->stop();
    }
}

std::expected<void, std::string> Reporter::start(std::string_view dsn) {
    std::lock_guard lock(mutex_);
    // A second start while running succeeds without parsing, even when given a different DSN.
    if (sender_) {
        return {};
    }
    auto parsed = parse_dsn(dsn, options_.dangerous_allow_plain_http_for_tests);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    auto sender =
        std::make_shared<Sender>(std::move(*parsed), options_.request_timeout, options_.max_queued);
    // A Sender without a multi handle would drop every report, so start fails instead.
    if (!sender->multi) {
        return std::unexpected("The crash-report client could not start.");
    }
    try {
        sender->begin();
    } catch (const std::system_error&) {
        return std::unexpected("The crash-report client could not start.");
    }
    breadcrumbs_.clear();
    sender_ = std::move(sender);
    return {};
}

bool Reporter::running() const {
    std::lock_guard lock(mutex_);
    return sender_ != nullptr;
}

bool Reporter::close(std::chrono::milliseconds timeout) {
    std::shared_ptr<Sender> sender;
    {
        std::lock_guard lock(mutex_);
        sender = std::move(sender_);
        breadcrumbs_.clear();
    }
    if (!sender) {
        return true;
    }
    // Waits for the queue to drain up to the timeout, then stops anyway; the result tells whether
    // everything queued was sent.
    bool drained = sender->wait_idle(timeout);
    sender->stop();
    return drained;
}

bool Reporter::flush(std::chrono::milliseconds timeout) {
    std::shared_ptr<Sender> sender;
    {
        std::lock_guard lock(mutex_);
        sender = sender_;
    }
    return !sender || sender->wait_idle(timeout);
}

bool Reporter::capture_error(std::string_view type, std::string_view message) {
    std::shared_ptr<Sender> sender;
    ErrorEvent event;
    {
        std::lock_guard lock(mutex_);
        if (!sender_) {
            return false;
        }
        if (options_.sample_rate < 1.0) {
            // thread_local gives each calling thread its own seeded generator. With a rate of
            // 0.25, a draw of 0.3 drops the event.
            thread_local std::mt19937 rng{std::random_device{}()};
            if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) >= options_.sample_rate) {
                return false;
            }
        }
        sender = sender_;
        // Only the breadcrumb copy happens under the lock; building and redacting the event happen
        // after it is released, so they never block other callers.
        event.breadcrumbs.assign(breadcrumbs_.begin(), breadcrumbs_.end());
    }
    event.event_id = new_event_id();
    event.timestamp = std::chrono::system_clock::now();
    event.type = std::string(type);
    event.message = std::string(message);
    event.release = options_.release;
    event.environment = options_.environment;
    auto body = build_envelope(build_event(event), std::chrono::system_clock::now());
    return sender->enqueue(std::move(body));
}

void Reporter::add_breadcrumb(std::string_view category, std::string_view message) {
    std::lock_guard lock(mutex_);
    if (!sender_ || options_.max_breadcrumbs == 0) {
        return;
    }
    breadcrumbs_.push_back(
        {std::chrono::system_clock::now(), std::string(category), std::string(message), "info"});
    // Keeps only the newest max_breadcrumbs entries; with a limit of 3, a fourth push drops the
    // oldest.
    while (breadcrumbs_.size() > options_.max_breadcrumbs) {
        breadcrumbs_.pop_front();
    }
}

} // namespace tovra::crash
