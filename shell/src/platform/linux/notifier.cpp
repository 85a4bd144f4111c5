#include "platform/notifier.hpp"

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.hpp"

namespace tovra::platform {

namespace {

constexpr const char* kOpenAction = "open-notification";

// Linux: GIO's notifications of a GApplication registered on the session bus under the app
// identifier. GIO picks the desktop's service (org.gtk.Notifications where one answers, else
// org.freedesktop.Notifications) and activates "app.open-notification" with the target when the
// user clicks. The application is only registered, never run: the shell keeps its own event loop
// and its own single-instance rule.
class GioNotifier final : public Notifier {
  public:
    GioNotifier(std::string app_id, std::function<void(const std::string&)> on_open)
        : app_id_(std::move(app_id)), on_open_(std::move(on_open)) {}

    ~GioNotifier() override {
        if (action_) {
            g_signal_handlers_disconnect_by_data(action_.get(), this);
        }
        if (app_) {
            g_signal_handlers_disconnect_by_data(app_.get(), this);
        }
    }

    std::expected<void, std::string> send(const DesktopNotification& n) override {
        if (auto ready = ensure_registered(); !ready) {
            return ready;
        }
        GObjectPtr<GNotification> notification(g_notification_new(n.title.c_str()));
        if (!n.body.empty()) {
            g_notification_set_body(notification.get(), n.body.c_str());
        }
        const std::string action = std::string("app.") + kOpenAction;
        g_notification_set_default_action_and_target(notification.get(), action.c_str(), "s",
                                                     n.target.c_str());
        g_application_send_notification(app_.get(), n.id.c_str(), notification.get());
        return {};
    }

  private:
    // Registers once per run; a failure is kept, so a missing bus costs one attempt, not one
    // per notification.
    std::expected<void, std::string> ensure_registered() {
        if (registered_) {
            return {};
        }
        if (!failure_.empty()) {
            return std::unexpected(failure_);
        }
        if (!g_application_id_is_valid(app_id_.c_str())) {
            failure_ = "Tovra cannot show desktop notifications: its application identifier is "
                       "not valid.";
            return std::unexpected(failure_);
        }
        app_.reset(g_application_new(app_id_.c_str(), G_APPLICATION_DEFAULT_FLAGS));
        action_.reset(g_simple_action_new(kOpenAction, G_VARIANT_TYPE_STRING));
        g_signal_connect(action_.get(), "activate", G_CALLBACK(on_action), this);
        g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(action_.get()));
        // The desktop may also just ask for the application (a click on a notification without
        // its action): that brings the window forward.
        g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);

        GError* error = nullptr;
        if (!g_application_register(app_.get(), nullptr, &error)) {
            failure_ = std::string("Tovra cannot show desktop notifications here: ") +
                       (error ? error->message : "the session bus is not available") + ".";
            g_clear_error(&error);
            drop_application();
            return std::unexpected(failure_);
        }
        if (g_application_get_is_remote(app_.get())) {
            // Another Tovra process holds the identifier on the bus; its window gets the clicks.
            failure_ = "Tovra cannot show desktop notifications from this window: another Tovra "
                       "window holds them.";
            drop_application();
            return std::unexpected(failure_);
        }
        registered_ = true;
        return {};
    }

    void drop_application() {
        g_signal_handlers_disconnect_by_data(action_.get(), this);
        g_signal_handlers_disconnect_by_data(app_.get(), this);
        action_.reset();
        app_.reset();
    }

    static void on_action(GSimpleAction*, GVariant* parameter, gpointer self_ptr) {
        auto* self = static_cast<GioNotifier*>(self_ptr);
        const char* target = parameter ? g_variant_get_string(parameter, nullptr) : "";
        if (self->on_open_) {
            self->on_open_(target);
        }
    }

    static void on_activate(GApplication*, gpointer self_ptr) {
        auto* self = static_cast<GioNotifier*>(self_ptr);
        if (self->on_open_) {
            self->on_open_("");
        }
    }

    std::string app_id_;
    std::function<void(const std::string&)> on_open_;
    GObjectPtr<GApplication> app_;
    GObjectPtr<GSimpleAction> action_;
    bool registered_ = false;
    std::string failure_;
};

} // namespace

std::unique_ptr<Notifier> make_notifier(std::string app_id,
                                        std::function<void(const std::string&)> on_open) {
    return std::make_unique<GioNotifier>(std::move(app_id), std::move(on_open));
}

} // namespace tovra::platform
