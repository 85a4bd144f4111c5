#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tovra::platform {

// Connects to the window system as the application `app_id`: its windows carry that name as
// their class and application id, which desktops match to the desktop entry of the same name,
// and take the icon of that name from the icon theme. The error says why it is unavailable.
std::expected<void, std::string> init_window_system(std::string_view app_id);

// Queues `task` to run on the UI thread; callable from any thread. Never runs it inline.
void run_on_ui(std::function<void()> task);

// While it lives, calls its handler on the UI thread whenever SIGTERM, SIGINT or SIGHUP arrives:
// the polite ways of asking the shell to end all take the exit steps.
class ExitSignalWatch {
  public:
    explicit ExitSignalWatch(std::function<void()> handler);
    ~ExitSignalWatch();
    ExitSignalWatch(const ExitSignalWatch&) = delete;
    ExitSignalWatch& operator=(const ExitSignalWatch&) = delete;

  private:
    struct Sources;
    std::unique_ptr<Sources> sources_;
};

// Runs the UI event loop until quit_event_loop().
void run_event_loop();
void quit_event_loop();

} // namespace tovra::platform
