#pragma once

#include <expected>
#include <string>

namespace tovra::platform::win {

// Makes the UI thread's task queue on the calling thread, which becomes the UI thread, and
// starts COM there in a single-threaded apartment. init_window_system calls it; so can tests.
std::expected<void, std::string> make_ui_queue();

// Whether the caller runs on the UI thread.
bool on_ui_thread();

} // namespace tovra::platform::win
