#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::platform {

struct WindowOptions {
    std::string label; // "main"
    std::string title; // "Tovra"
    int width = 1280;
    int height = 780;
    int min_width = 900;
    int min_height = 600;
    // The scheme the app's pages are served under, answered by the host's `serve`.
    std::string app_scheme;
    // The first page: the app's index page, or the development server.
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

// An answer under the app's scheme, as the window hands it to its web view.
struct SchemeResponse {
    int status = 200;
    std::string reason;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

enum class NavigationVerdict { show, download, refuse };

// What the window asks of the shell: it only moves bytes between its web view and these. All are
// called on the UI thread; `message`'s reply may come later, also on the UI thread.
struct WindowHost {
    // The answer to a request for an address under the app's scheme.
    std::function<SchemeResponse(std::string_view uri)> serve;
    // A message the page posted to the bridge (nothing when it was not text), the address of the
    // page that posted it and whether it is the top document; `reply` takes the reply text once.
    std::function<void(std::optional<std::string_view> text, std::string_view page_uri,
                       bool main_frame, std::function<void(std::string)> reply)>
        message;
    // Whether the main frame may go to `target`.
    std::function<NavigationVerdict(std::string_view target)> navigate;
    // The page's half of the bridge, run at document start in the app's top frame; the window
    // adds its own transport half, which alone can post messages.
    std::string page_script;
    // The script that tells the page one of its notifications was clicked, for a target.
    std::function<std::string(std::string_view target)> notification_click_script;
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
    // Prints the page as it is shown now, with its print style, to a PDF file at `file`, without
    // a dialog. `done` is called once on the UI thread: nothing when the file is complete, else
    // the reason it failed. A window that closes first drops `done` uncalled.
    virtual void print_to_pdf(const std::filesystem::path& file,
                              std::function<void(std::expected<void, std::string>)> done) = 0;
};

std::expected<std::unique_ptr<MainWindow>, std::string>
create_main_window(const WindowOptions& options, WindowHost host);

} // namespace tovra::platform
