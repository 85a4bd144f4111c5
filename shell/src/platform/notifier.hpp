#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tovra::platform {

// One desktop notification as the page asks for it.
struct DesktopNotification {
    std::string id;     // a later notification with the same id replaces this one
    std::string title;
    std::string body;
    std::string target; // handed back to the page, unread, when the user clicks the notification
};

// The desktop's notification service, reached as the application itself so that a click comes
// back to this process.
class Notifier {
  public:
    virtual ~Notifier() = default;
    // Hands the notification to the desktop; the error is the user's sentence.
    virtual std::expected<void, std::string> send(const DesktopNotification& notification) = 0;
};

// Notifications sent as the application `app_id`. `on_open` runs on the UI thread with the
// target of the notification the user clicked, or with an empty text when the desktop only asks
// for the application. Nothing touches the session bus before the first send.
std::unique_ptr<Notifier> make_notifier(std::string app_id,
                                        std::function<void(const std::string& target)> on_open);

} // namespace tovra::platform
