#pragma once

#include "app/identity.hpp"
#include "crash/envelope.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tovra::crash {

// The shell's crash-report client: error events go as envelopes to the DSN's ingest address,
// sent by one background thread so that no caller waits on the network.
class Reporter {
  public:
    struct Options {
        std::string release{app::kRelease};
        std::string environment{"production"};
        double sample_rate = 1.0; // every error event is sent
        std::size_t max_breadcrumbs = 100;
        std::size_t max_queued = 64; // events beyond this are dropped rather than held
        std::chrono::milliseconds request_timeout{30'000};
        // Lets tests send to a loopback http server; real reports always use https.
        bool dangerous_allow_plain_http_for_tests = false;
    };

    Reporter();
    explicit Reporter(Options options);
    ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // Starts sending to dsn; does nothing when a client is already running.
    std::expected<void, std::string> start(std::string_view dsn);
    bool running() const;
    // Waits at most `timeout` for queued events to go, then stops; true when all went.
    bool close(std::chrono::milliseconds timeout);
    // Waits at most `timeout` for queued events to go; true when all went.
    bool flush(std::chrono::milliseconds timeout);

    // Queues an error event; false when the client is not running or the event was dropped.
    bool capture_error(std::string_view type, std::string_view message);
    // Remembers a step the shell took; the last `max_breadcrumbs` go with every event.
    void add_breadcrumb(std::string_view category, std::string_view message);

  private:
    struct Sender;

    Options options_;
    mutable std::mutex mutex_;
    std::shared_ptr<Sender> sender_;
    std::deque<Breadcrumb> breadcrumbs_;
};

} // namespace tovra::crash
