#include "platform/notifier.hpp"

namespace tovra::platform {

namespace {

// Desktop notifications on Windows (toasts under the application's own identity) need a
// registered shortcut, which the Windows installer will provide. Until then the page is told so,
// in the same way as when a desktop has no notification service.
class UnavailableNotifier final : public Notifier {
  public:
    std::expected<void, std::string> send(const DesktopNotification&) override {
        return std::unexpected(std::string("Desktop notifications are not available in this build."));
    }
};

} // namespace

std::unique_ptr<Notifier> make_notifier(std::string,
                                        std::function<void(const std::string& target)>) {
    return std::make_unique<UnavailableNotifier>();
}

} // namespace tovra::platform
