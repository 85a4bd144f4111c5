/*
 * Builds the app's WebKitGTK window and connects it to the host. Pages load over a custom scheme
 * that the host answers, the host judges every navigation, and page scripts reach the host only
 * through a message handler held in a separate script world. build creates the web context,
 * network session, user content manager, web view and GTK window in that order, and connects
 * signals that receive the window object as user data. The destructor disconnects those handlers
 * before the owning pointers let the objects go. PDF prints are kept in prints_ until their
 * finished signal, which answers the caller.
 */
#include "app/identity.hpp"
#include "platform/linux/downloads.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/window.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <webkit/webkit.h>

namespace tovra::platform {

namespace {

// The script world that alone holds the bridge's message handler, and the handler's name.
constexpr const char* kBridgeWorld = "tovra-bridge";
// The handler name must match window.webkit.messageHandlers.tovra in the script below.
constexpr const char* kMessageHandler = "tovra";

// The shell's half: runs at document start in the bridge's own script world, of the top frame
// only and only on the app's pages. That world alone holds the script message handler, so no
// other frame (an about:blank or srcdoc child included) and no page script can post to the shell
// except through the page half's invoke. It answers each call on the channel the page half offers
// first, with the handler's reply text or the rejection's sentence.
constexpr std::string_view kBridgeWorldScript = R"js((function () {
  'use strict';
  if (window.top !== window.self) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tovra; // kMessageHandler
  if (!handler || typeof handler.postMessage !== 'function') return;
  var post = handler.postMessage.bind(handler);

  function onHello(event) {
    if (event.source !== window || event.data !== '__TOVRA_HELLO__' || !event.ports || event.ports.length !== 1) return;
    event.stopImmediatePropagation();
    window.removeEventListener('message', onHello, true);
    var port = event.ports[0];
    port.onmessage = function (message) {
      var call = message.data;
      if (!call || typeof call !== 'object' || typeof call.text !== 'string') return;
      var answer;
      try {
        answer = post(call.text);
      } catch (error) {
        port.postMessage({ id: call.id, error: String((error && error.message) || error) });
        return;
      }
      Promise.resolve(answer).then(function (reply) {
        port.postMessage({ id: call.id, reply: reply });
      }, function (error) {
        port.postMessage({ id: call.id, error: String((error && error.message) || error) });
      });
    };
  }
  window.addEventListener('message', onHello, true);
})();
)js";

// The numeric "major.minor.micro" at the start of a version text; missing parts read as 0.
struct VersionTriple {
    // guint64 fields, as webkit_application_info_set_version takes them.
    guint64 major = 0, minor = 0, micro = 0;
};
// Digits build up the current part, and a dot moves on to the next part, at most twice. Any other
// character ends the scan. Trace "3.1.0-rc3": 3, dot, 1, dot, 0, then '-' stops, giving 3.1.0.
constexpr VersionTriple version_triple(std::string_view version) {
    guint64 parts[3] = {};
    std::size_t i = 0;
    for (const char c : version) {
        if (c >= '0' && c <= '9') {
            parts[i] = parts[i] * 10 + static_cast<guint64>(c - '0');
        } else if (c == '.' && i < 2) {
            ++i;
        } else {
            break;
        }
    }
    return {parts[0], parts[1], parts[2]};
}
static_assert(version_triple("3.1.0-rc3").major == 3 && version_triple("3.1.0-rc3").minor == 1 &&
              version_triple("3.1.0-rc3").micro == 0);
static_assert(version_triple("12.04").minor == 4 && version_triple("12.04").micro == 0);
// ---- The app scheme: answered by the host ------------------------------------------------

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer host_ptr) {
    // host_ptr is the address of host_.serve given at registration, so it lives as long as the
    // window that owns the context.
    const auto& serve =
        *static_cast<const std::function<SchemeResponse(std::string_view)>*>(host_ptr);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A null URI is served as an empty string.
    const SchemeResponse answer = serve(uri ? uri : "");

    // g_bytes_new copies the body, so the stream does not depend on answer, which ends with this
    // function. The stream keeps its own reference to the bytes, so this one is dropped at once.
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          answer.reason.empty() ? nullptr : answer.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    // WebKit takes the response here. The local GObjectPtrs drop only this function's references.
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---- The window ---------------------------------------------------------------------------

// A bridge call waiting for its answer, which may come later from the UI thread. Owns the
// references it needs; a call dropped unanswered (the shell closing) lets them go all the same.
class PendingReply {
  public:
    // Takes its own references to the reply and the JavaScript context, so the call can be
    // answered after the signal handler has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
        : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // The reply reference is released here whether or not it was answered; js_ releases its own
    // through GObjectPtr.
    ~PendingReply() { webkit_script_message_reply_unref(reply_); }

    void answer(const std::string& text) {
        // The text becomes a JavaScript string in the page's context and is the value the bridge
        // script's post resolves with.
        GObjectPtr<JSCValue> result(jsc_value_new_string(js_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, result.get());
    }

  private:
    WebKitScriptMessageReply* reply_;
    GObjectPtr<JSCContext> js_;
};

class LinuxMainWindow;

// One print of the page to a PDF file, kept by the window until its operation has finished.
struct PdfPrint {
    // Back pointer that on_print_finished uses to find this print in the window's list and remove
    // it.
    LinuxMainWindow* window = nullptr;
    GObjectPtr<WebKitPrintOperation> operation;
    std::filesystem::path file;
    std::function<void(std::expected<void, std::string>)> done;
    // Set by "failed", which comes before "finished".
    std::string error;
};

class LinuxMainWindow final : public MainWindow {
  public:
    LinuxMainWindow(const WindowOptions& options, WindowHost host)
        : options_(options), host_(std::move(host)) {}

    // Every handler holding `this` is disconnected before the objects are let go; the window
    // may already have been destroyed by GTK when the user closed it, so it is held by a
    // reference of our own until here.
    ~LinuxMainWindow() override {
        // Prints still running end unanswered: the page that asked goes with the window.
        for (const auto& print : prints_) {
            // Each print's handlers were connected with the print as user data, so this stops them
            // calling into prints that are about to be freed.
            g_signal_handlers_disconnect_by_data(print->operation.get(), print.get());
        }
        prints_.clear();
        for (GObject* object : {G_OBJECT(window_.get()), G_OBJECT(view_.get()),
                                G_OBJECT(content_.get()), G_OBJECT(context_.get())}) {
            if (object) {
                g_signal_handlers_disconnect_by_data(object, this);
            }
        }
        // Skipped when the destroy signal has already marked the window gone; window_ still frees
        // its own reference afterwards.
        if (window_ && !destroyed_) {
            gtk_window_destroy(window_.get());
        }
    }

    std::expected<void, std::string> build();

    void restore_show_focus(std::string_view activation_token) override {
        if (!window_ || destroyed_) {
            return;
        }
        // A non-empty activation token is given to GTK as the startup id before the window is
        // presented.
        if (!activation_token.empty()) {
            const std::string token(activation_token);
            gtk_window_set_startup_id(window_.get(), token.c_str());
        }
        gtk_window_unminimize(window_.get());
        gtk_widget_set_visible(GTK_WIDGET(window_.get()), TRUE);
        gtk_window_present(window_.get());
    }

    void open_notification(const std::string& target) override {
        if (!view_ || destroyed_) {
            return;
        }
        // The host supplies the script text. Its result is ignored, since no callback is passed.
        const std::string script = host_.notification_click_script(target);
        webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void on_close(std::function<void()> handler) override { on_close_ = std::move(handler); }

    const std::string& label() const override { return options_.label; }

    void print_to_pdf(const std::filesystem::path& file,
                      std::function<void(std::expected<void, std::string>)> done) override;

  private:
    static void on_print_failed(WebKitPrintOperation*, GError* error, gpointer print_ptr);
    static void on_print_finished(WebKitPrintOperation*, gpointer print_ptr);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self_ptr);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self_ptr);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self_ptr);
    static gboolean on_close_request(GtkWindow*, gpointer self_ptr);
    static void on_destroy(GtkWidget*, gpointer self_ptr);
    static void on_view_close(WebKitWebView*, gpointer self_ptr);

    WindowOptions options_;
    WindowHost host_;
    std::function<void()> on_close_;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitNetworkSession> session_;
    GObjectPtr<WebKitUserContentManager> content_;
    GObjectPtr<WebKitWebView> view_;
    GObjectPtr<GtkWindow> window_;
    bool destroyed_ = false;
    std::vector<std::unique_ptr<PdfPrint>> prints_;
};

// GTK's file printer writes the PDF; no dialog is shown. The operation prints the page with its
// print style sheet, as the browser's own print would.
void LinuxMainWindow::print_to_pdf(const std::filesystem::path& file,
                                   std::function<void(std::expected<void, std::string>)> done) {
    // With no live view, the answer comes at once, before this function returns.
    if (!view_ || destroyed_) {
        done(std::unexpected(std::string("the window is closed")));
        return;
    }
    GError* error = nullptr;
    // The output setting takes a URI, so the path is converted first. A name that cannot be
    // converted fails with GLib's message.
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (!uri) {
        std::string why = error ? error->message : "the file name is not usable";
        g_clear_error(&error);
        done(std::unexpected(std::move(why)));
        return;
    }
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    // Names GTK's file printer; with the format set to pdf and the output URI set, it writes the
    // file.
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);

    // The print is stored in prints_, so its handlers' user data stays valid until finished
    // arrives.
    auto print = std::make_unique<PdfPrint>();
    print->window = this;
    print->file = file;
    print->done = std::move(done);
    print->operation.reset(webkit_print_operation_new(view_.get()));
    webkit_print_operation_set_print_settings(print->operation.get(), settings.get());
    // The user data is the print, not the window, so several prints can run at once and be told
    // apart.
    g_signal_connect(print->operation.get(), "failed", G_CALLBACK(on_print_failed), print.get());
    g_signal_connect(print->operation.get(), "finished", G_CALLBACK(on_print_finished),
                     print.get());
    WebKitPrintOperation* operation = print->operation.get();
    prints_.push_back(std::move(print));
    // Started only after the print is stored, so the handlers can find it in prints_.
    webkit_print_operation_print(operation);
}

void LinuxMainWindow::on_print_failed(WebKitPrintOperation*, GError* error, gpointer print_ptr) {
    auto* print = static_cast<PdfPrint*>(print_ptr);
    // Only the message is kept. The outcome is decided when finished arrives.
    print->error = error && error->message ? error->message : "the print failed";
}

void LinuxMainWindow::on_print_finished(WebKitPrintOperation* operation, gpointer print_ptr) {
    auto* print = static_cast<PdfPrint*>(print_ptr);
    auto& prints = print->window->prints_;
    const auto it = std::find_if(prints.begin(), prints.end(),
                                 [print](const auto& p) { return p.get() == print; });
    // A print no longer in the list is ignored.
    if (it == prints.end()) {
        return;
    }
    // Taken out of the window first, so the answer may start another print.
    std::unique_ptr<PdfPrint> finished = std::move(*it);
    prints.erase(it);
    // Disconnected so that no later emission reaches the print, which is freed when this handler
    // ends.
    g_signal_handlers_disconnect_by_data(operation, finished.get());
    std::expected<void, std::string> outcome;
    std::error_code ec;
    // A recorded error is reported first, then an empty or unreadable file; otherwise the print
    // succeeded. A print that wrote 0 bytes without a failed signal still ends as an error.
    if (!finished->error.empty()) {
        outcome = std::unexpected(finished->error);
    } else if (std::filesystem::file_size(finished->file, ec) == 0 || ec) {
        // The file printer reports success even when it wrote nothing.
        outcome = std::unexpected(std::string("the printed file is empty"));
    }
    // The operation is let go after this handler returns: signal emission holds its own
    // reference.
    finished->done(std::move(outcome));
}

gboolean LinuxMainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self_ptr) {
    auto* self = static_cast<LinuxMainWindow*>(self_ptr);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The host judges each navigation by its URI, and a null URI is judged as empty. Returning
        // TRUE tells WebKit that the decision has been made.
        switch (self->host_.navigate(uri ? uri : "")) {
        case NavigationVerdict::show:
            webkit_policy_decision_use(decision);
            break;
        case NavigationVerdict::download:
            webkit_policy_decision_download(decision);
            break;
        case NavigationVerdict::refuse:
            webkit_policy_decision_ignore(decision);
            break;
        }
        return TRUE;
    }
    // Requests for new windows are always refused.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // The app has no frames of its own; a subframe loading a document is refused outright.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // FALSE leaves the main frame's main resource to WebKit's default handling.
        return FALSE;
    default:
        return FALSE;
    }
}

gboolean LinuxMainWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer self_ptr) {
    auto* self = static_cast<LinuxMainWindow*>(self_ptr);
    // The view's current URI, or an empty string, goes with each message.
    const char* page = webkit_web_view_get_uri(self->view_.get());
    // Shared, so every copy of the answer callback keeps the reply alive. The reply is released
    // when the host drops the last copy.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    auto answer = [pending](std::string text) { pending->answer(text); };
    // The handler lives only in the bridge's script world, where only the top frame's bridge
    // script runs (injected nowhere else), so every message comes from the main frame.
    if (!jsc_value_is_string(value)) {
        // A message that is not a string still reaches the host, with no text, and can still be
        // answered.
        self->host_.message(std::nullopt, page ? page : "", true, answer);
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    const std::string text = raw ? raw : "";
    g_free(raw);
    self->host_.message(text, page ? page : "", true, answer);
    // TRUE tells WebKit that the reply will be given later through pending.
    return TRUE;
}

void LinuxMainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                            gpointer self_ptr) {
    auto* self = static_cast<LinuxMainWindow*>(self_ptr);
    // WebDriver reports these as the browser's name and version.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(app::kProductName).c_str());
    // Worked out at compile time from the version string.
    constexpr VersionTriple version = version_triple(app::kVersion);
    webkit_application_info_set_version(info, version.major, version.minor, version.micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Tied to the view's life: the session may outlive this window.
    g_signal_connect_object(
        session, "create-web-view",
        G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }),
        self->view_.get(), G_CONNECT_DEFAULT);
}

gboolean LinuxMainWindow::on_close_request(GtkWindow*, gpointer self_ptr) {
    auto* self = static_cast<LinuxMainWindow*>(self_ptr);
    if (self->on_close_) {
        self->on_close_();
    }
    // FALSE lets GTK go on to close the window after the handler has run.
    return FALSE; // the exit is never prevented
}

void LinuxMainWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
    // The destructor and the other methods read this flag, so nothing uses the GTK window after it
    // is gone.
    static_cast<LinuxMainWindow*>(self_ptr)->destroyed_ = true;
}

// The page asked to close (window.close(), or WebDriver closing the window): the same as the user
// closing it.
void LinuxMainWindow::on_view_close(WebKitWebView*, gpointer self_ptr) {
    auto* self = static_cast<LinuxMainWindow*>(self_ptr);
    if (!self->destroyed_) {
        // Goes through close-request, so on_close_ runs just as when the user closes the window.
        gtk_window_close(self->window_.get());
    }
}

std::expected<void, std::string> LinuxMainWindow::build() {
    context_.reset(webkit_web_context_new());
    if (!context_) {
        return std::unexpected(std::string("the web view is not available"));
    }
    const std::string scheme = options_.app_scheme;
    // The handler gets the address of host_.serve, and no destroy function is given because the
    // window owns that member.
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), serve_app_scheme,
                                           &host_.serve, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    // The app scheme is marked secure and CORS-enabled in this context's security manager.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                         this);
    }

    // Persistent storage needs both folders. If either is missing, the session keeps nothing on
    // disk.
    if (options_.storage_dir && options_.cache_dir) {
        session_.reset(
            webkit_network_session_new(options_.storage_dir->c_str(), options_.cache_dir->c_str()));
    } else {
        session_.reset(webkit_network_session_new_ephemeral());
    }
    save_downloads_to_user_folder(session_.get());

    content_.reset(webkit_user_content_manager_new());
    std::vector<std::string> patterns;
    for (const auto& origin : options_.app_origins) {
        patterns.push_back(origin + "/*");
    }
    // allow points into patterns, which stays alive while the scripts are created, and it ends
    // with the null the API expects.
    std::vector<const char*> allow;
    for (const auto& p : patterns) {
        allow.push_back(p.c_str());
    }
    allow.push_back(nullptr);
    const std::string world_script(kBridgeWorldScript);
    // The bridge script goes into kBridgeWorld and the host's page script into the page's own
    // world. Both run at document start, in the top frame only.
    for (WebKitUserScript* user_script : {
             webkit_user_script_new_for_world(
                 world_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow.data(), nullptr),
             webkit_user_script_new(host_.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(),
                                    nullptr),
         }) {
        webkit_user_content_manager_add_script(content_.get(), user_script);
        // The manager keeps its own reference, so this one is dropped after adding.
        webkit_user_script_unref(user_script);
    }
    // The handler is registered in kBridgeWorld only, so page scripts cannot see it. If
    // registration fails, build fails.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content_.get(), kMessageHandler, kBridgeWorld)) {
        return std::unexpected(std::string("the command bridge could not be registered"));
    }
    const std::string signal =
        "script-message-with-reply-received::" + std::string(kMessageHandler);
    // The signal is detailed with the handler name, so only this handler's messages reach
    // on_message.
    g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_message), this);

    view_.reset(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW,                               //
                                       "web-context", context_.get(),                      //
                                       "network-session", session_.get(),                  //
                                       "user-content-manager", content_.get(),             //
                                       "is-controlled-by-automation", options_.automation, //
                                       nullptr))));
    WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
    webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_.get(), "close", G_CALLBACK(on_view_close), this);
    // The minimum size is set on the view, which is the window's only child.
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()), options_.min_width, options_.min_height);

    // An extra reference, so window_ stays valid after GTK destroys the window when the user
    // closes it.
    window_.reset(GTK_WINDOW(g_object_ref(gtk_window_new())));
    gtk_window_set_title(window_.get(), options_.title.c_str());
    gtk_window_set_default_size(window_.get(), options_.width, options_.height);
    gtk_window_set_child(window_.get(), GTK_WIDGET(view_.get()));
    g_signal_connect(window_.get(), "close-request", G_CALLBACK(on_close_request), this);
    g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
    // Loading starts before the window is presented.
    webkit_web_view_load_uri(view_.get(), options_.start_uri.c_str());
    gtk_window_present(window_.get());
    return {};
}

} // namespace

std::expected<std::unique_ptr<MainWindow>, std::string>
create_main_window(const WindowOptions& options, WindowHost host) {
    auto window = std::make_unique<LinuxMainWindow>(options, std::move(host));
    // A window whose build failed is freed here, and only the error text is returned.
    if (auto built = window->build(); !built) {
        return std::unexpected(built.error());
    }
    return window;
}

} // namespace tovra::platform
