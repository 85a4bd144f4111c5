#pragma once

#include <chrono>

namespace tovra::app {

// The system's waits and limits in one place, so tests can run them shortened.
struct Timings {
    std::chrono::milliseconds health_limit{90'000};
    std::chrono::milliseconds health_spacing{250};
    std::chrono::milliseconds connect_timeout{2'000};
    std::chrono::milliseconds receive_timeout{2'000};
    // One whole health attempt, however the core dribbles its answer: connecting plus one
    // receive time-out.
    std::chrono::milliseconds health_attempt_limit{4'000};
    std::chrono::milliseconds connection_wait{95'000};
    std::chrono::milliseconds crash_flush{2'000};
};

} // namespace tovra::app
