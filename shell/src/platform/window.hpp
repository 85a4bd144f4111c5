#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::bridge {
class Dispatcher;
}

namespace tovra::platform {

struct WindowOptions {
    std::string label; // "main"
    std::string title; // "Tovra"
    int width = 1280;
    int height = 780;
    int min_width = 900;
    int min_height = 600;
    // The first page: "tovra://localhost/index.html", or the development server.
    std::string start_uri;
    // Origins the web view may show and that may call the command bridge; everything else is
    // refused, so the page never navigates away from the app.
    std::vector<std::string> app_origins;
    // Persistent web view storage (local storage, cookies) and its cache, both existing folders.
    // Without them the view keeps its storage only until the shell ends.
    std::optional<std::filesystem::path> storage_dir;
    std::optional<std::filesystem::path> cache_dir;
    // Lets WebKitWebDriver drive the window; only for test runs.
    bool automation = false;
    bool developer_tools = false;
};

// The main window with its web view, the app scheme and the command bridge.
class MainWindow {
  public:
    virtual ~MainWindow() = default;
    // Restores from minimised, shows, and gives keyboard focus, in this order. A later start's
    // activation token, when it has one, lets the desktop raise the window for it.
    virtual void restore_show_focus(std::string_view activation_token) = 0;
    // Tells the page that the user clicked one of its desktop notifications: the page receives
    // a "tovra-notification" event whose detail is `target`, exactly as the page gave it.
    virtual void open_notification(const std::string& target) = 0;
    // Called on the UI thread when the user closes the window; it then closes.
    virtual void on_close(std::function<void()> handler) = 0;
    virtual const std::string& label() const = 0;
};

std::expected<std::unique_ptr<MainWindow>, std::string>
create_main_window(const WindowOptions& options, bridge::Dispatcher& dispatcher);

} // namespace tovra::platform
