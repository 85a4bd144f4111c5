// The Win32 main window and its WebView2 host. It only moves bytes between the web view and the
// host's callbacks; what is served, who may call and where the page may go is decided there.

#include "platform/window.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/ui_thread.hpp"
#include "platform/windows/webview2/webview2.hpp"
#include "platform/windows/webview2_loader.hpp"
#include "platform/windows/wide.hpp"

#include "platform/event_loop.hpp"

#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <windows.h>
// These build on windows.h.
#include <objbase.h>
#include <shlwapi.h>

namespace tovra::platform {

namespace {

namespace wv = win::webview2;
using win::com::ComPtr;
using win::com::make_handler;
using win::com::make_object;

// Registered once per process: build accepts ERROR_CLASS_ALREADY_EXISTS, so a second window reuses
// the class.
constexpr wchar_t kWindowClass[] = L"TovraMainWindow";
// The icon resource of tovra.exe (res/windows/tovra.rc); a test program has none.
constexpr int kIconResource = 1;

// The window's half of the bridge, the transport: runs at document start in the top document only
// and is the one script that uses the web view's message channel. It takes the first channel port
// the page half offers with "__TOVRA_HELLO__" (page scripts have not run yet), posts each call to
// the shell as {id, text}, and hands the shell's {id, reply} back on that port.
constexpr std::string_view kTransportScript = R"js((function () {
  'use strict';
  if (window.top !== window.self) return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== 'function') return;
  var post = webview.postMessage.bind(webview);
  var port = null;
  webview.addEventListener('message', function (event) {
    var m = event.data;
    if (!port || !m || typeof m !== 'object' || typeof m.id !== 'number') return;
    if (Object.prototype.hasOwnProperty.call(m, 'reply')) port.postMessage({ id: m.id, reply: m.reply });
    else port.postMessage({ id: m.id, error: String(m.error) });
  });
  function onHello(event) {
    if (event.source !== window || event.data !== '__TOVRA_HELLO__' || !event.ports || event.ports.length !== 1) return;
    event.stopImmediatePropagation();
    window.removeEventListener('message', onHello, true);
    port = event.ports[0];
    port.onmessage = function (message) {
      var call = message.data;
      if (!call || typeof call !== 'object' || typeof call.id !== 'number' || typeof call.text !== 'string') return;
      post({ id: call.id, text: call.text });
    };
  }
  window.addEventListener('message', onHello, true);
})();
)js";

// Text that is not valid UTF-8 becomes an empty wide string, not an error, so a bad title, script
// or URI arrives as empty.
std::wstring wide(std::string_view text) {
    return win::widen(text).value_or(std::wstring());
}

// A string the runtime allocated, in UTF-8; freed here.
std::string take(LPWSTR text) {
    // A null pointer, as a failed getter leaves, gives an empty string and leaves nothing to free.
    if (!text) {
        return {};
    }
    std::string out = win::narrow(text);
    CoTaskMemFree(text);
    return out;
}

// The copy is made with CoTaskMemAlloc, because COM callers free returned strings with
// CoTaskMemFree. On out of memory it returns null, and the callers turn that into E_OUTOFMEMORY.
wchar_t* co_task_copy(std::wstring_view text) {
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out) {
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = L'\0';
    }
    return out;
}

// The HRESULT is looked up in the system message table like an error code. The text is printed to
// stderr only, and the window carries on.
void report(const char* what, HRESULT hr) {
    std::fprintf(stderr, "tovra: %s: %s\n", what,
                 win::system_message(static_cast<DWORD>(hr)).c_str());
}

// ---- Environment options: the app scheme's registration ----------------------------------

class SchemeRegistration final
    : public win::com::Object<wv::ICoreWebView2CustomSchemeRegistration> {
  public:
    // Describes the app's custom scheme to the runtime, treated as secure and with an authority
    // part by default. start_web_view passes only the origins that begin with the scheme.
    SchemeRegistration(std::wstring scheme, std::vector<std::wstring> allowed_origins)
        : scheme_(std::move(scheme)), allowed_(std::move(allowed_origins)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
        return copy_out(scheme_, name);
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
        return set(value, secure_);
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
        secure_ = value;
        return S_OK;
    }
    // The caller owns the array and every string in it. count grows with each slot filled, so it
    // reads zero when the array itself cannot be allocated.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (!count || !origins) {
            return E_POINTER;
        }
        *count = 0;
        *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR) * (allowed_.size() + 1)));
        if (!*origins) {
            return E_OUTOFMEMORY;
        }
        for (const auto& origin : allowed_) {
            (*origins)[(*count)++] = co_task_copy(origin);
        }
        return S_OK;
    }
    // Replaces the list; each string is copied into a wstring, so the caller keeps ownership of
    // its own.
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        allowed_.assign(origins, origins + count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
        return set(value, authority_);
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
        authority_ = value;
        return S_OK;
    }

  private:
    static HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
        if (!out) {
            return E_POINTER;
        }
        *out = co_task_copy(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT set(BOOL* out, BOOL value) {
        if (!out) {
            return E_POINTER;
        }
        *out = value;
        return S_OK;
    }

    std::wstring scheme_;
    std::vector<std::wstring> allowed_;
    BOOL secure_ = TRUE;
    BOOL authority_ = TRUE;
};

// Options the runtime reads when the environment is made. Besides the usual fields, it carries the
// one scheme registration through the fourth options interface.
class EnvironmentOptions final
    : public win::com::Object<wv::ICoreWebView2EnvironmentOptions,
                              wv::ICoreWebView2EnvironmentOptions4> {
  public:
    EnvironmentOptions(std::wstring target_version, ComPtr<SchemeRegistration> scheme)
        : target_version_(std::move(target_version)), scheme_(std::move(scheme)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return copy_out(language_, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value ? value : L"";
        return S_OK;
    }
    // Must not be empty: without the SDK's loader the runtime takes it as it is. The version of
    // the runtime just found is the one answer it surely accepts.
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_version_ = value ? value : L"";
        return S_OK;
    }
    // Single sign-on with the system account is always reported as off, and the setter below
    // ignores what it is given.
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) {
            return E_POINTER;
        }
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return S_OK;
    }
    // Hands out the one registration in an array the caller frees. The AddRef gives the caller a
    // reference of its own to release.
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, wv::ICoreWebView2CustomSchemeRegistration*** registrations) override {
        if (!count || !registrations) {
            return E_POINTER;
        }
        *registrations = static_cast<wv::ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(sizeof(void*)));
        if (!*registrations) {
            *count = 0;
            return E_OUTOFMEMORY;
        }
        scheme_->AddRef();
        (*registrations)[0] = scheme_.get();
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32, wv::ICoreWebView2CustomSchemeRegistration**) override {
        return E_NOTIMPL; // the shell sets its one scheme when it makes the options
    }

  private:
    static HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
        if (!out) {
            return E_POINTER;
        }
        *out = co_task_copy(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    std::wstring arguments_;
    std::wstring language_;
    std::wstring target_version_;
    ComPtr<SchemeRegistration> scheme_;
};

// ---- The window ---------------------------------------------------------------------------

// The web view's part, shared with the runtime's callbacks through weak references: a callback
// that arrives after the window has gone finds nothing and does nothing, and no callback keeps
// the web view alive (the web view holds the callbacks).
struct WebState {
    ComPtr<wv::ICoreWebView2Environment> environment;
    ComPtr<wv::ICoreWebView2Controller> controller;
    ComPtr<wv::ICoreWebView2> view;
    // Each subscription's remove method paired with its token, so close_web_view can undo them all
    // without knowing which events they were.
    std::vector<std::pair<HRESULT (STDMETHODCALLTYPE wv::ICoreWebView2::*)(EventRegistrationToken),
                          EventRegistrationToken>>
        subscriptions;
    // Counts top-document navigations, so that a late reply never reaches a later page.
    unsigned long long document = 0;
    // Set just before the first Navigate; until then run_script queues scripts in scripts_waiting.
    bool navigated = false;
    std::vector<std::string> scripts_waiting; // run once the first page is on its way
};

// The window owns its WebState through web_, and the runtime's callbacks hold only weak references
// to it. close_web_view swaps in a fresh state, so every callback tied to the old web view finds
// its state gone.
class WindowsMainWindow final : public MainWindow {
  public:
    WindowsMainWindow(const WindowOptions& options, WindowHost host, wv::Runtime runtime,
                      wv::Library library)
        : options_(options), host_(std::move(host)), runtime_(std::move(runtime)),
          library_(library), web_(std::make_shared<WebState>()) {}

    // GWLP_USERDATA is cleared before DestroyWindow, so the messages destruction sends go to
    // DefWindowProcW and never reach this object while it is being destroyed.
    ~WindowsMainWindow() override {
        close_web_view();
        if (window_) {
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
    }

    std::expected<void, std::string> build();

    // A minimized window is restored first, since SW_SHOW alone keeps it minimized; focus is then
    // passed on to the web view once it exists.
    void restore_show_focus(std::string_view) override {
        if (!window_) {
            return;
        }
        if (IsIconic(window_)) {
            ShowWindow(window_, SW_RESTORE);
        }
        ShowWindow(window_, SW_SHOW);
        // The later start allowed this process to take the foreground before it handed over.
        SetForegroundWindow(window_);
        SetFocus(window_);
        if (web_->controller) {
            web_->controller->MoveFocus(wv::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
    }

    // Before the first navigation the script is queued, not dropped; see run_script.
    void open_notification(const std::string& target) override {
        run_script(host_.notification_click_script(target));
    }

    void on_close(std::function<void()> handler) override { on_close_ = std::move(handler); }

    const std::string& label() const override { return options_.label; }

    // Printing to a file from WebView2 is not built yet: the page hears so instead of waiting.
    void print_to_pdf(const std::filesystem::path&,
                      std::function<void(std::expected<void, std::string>)> done) override {
        done(std::unexpected(std::string("saving a PDF is not available in this window yet")));
    }

  private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    void start_web_view();
    void on_environment(HRESULT result, wv::ICoreWebView2Environment* environment);
    void on_controller(HRESULT result, wv::ICoreWebView2Controller* controller);
    HRESULT subscribe();
    void register_scripts_then_navigate();
    void fit_view();
    void run_script(const std::string& script);
    void close_web_view();
    void fail(const char* what, HRESULT hr);

    HRESULT on_resource(wv::ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_message(wv::ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_navigation(wv::ICoreWebView2NavigationStartingEventArgs* args, bool main_frame);
    HRESULT on_new_window(wv::ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_process_failed(wv::ICoreWebView2ProcessFailedEventArgs* args);

    // Converts a size in 96-DPI units to pixels: at 144 DPI, 800 becomes MulDiv(800, 144, 96) =
    // 1200. Before the window exists, the system DPI is used.
    int scaled(int size) const {
        const UINT dpi = window_ ? GetDpiForWindow(window_) : GetDpiForSystem();
        return MulDiv(size, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
    }
    SIZE outer_size(int client_width, int client_height) const;

    WindowOptions options_;
    WindowHost host_;
    wv::Runtime runtime_;
    wv::Library library_;
    std::function<void()> on_close_;
    HWND window_ = nullptr;
    std::shared_ptr<WebState> web_;
};

// Turns a client size in 96-DPI units into the outer size of a WS_OVERLAPPEDWINDOW, with frame and
// caption measured at the same DPI. CreateWindowExW and the minimum track size need this outer
// size.
SIZE WindowsMainWindow::outer_size(int client_width, int client_height) const {
    RECT rect{0, 0, scaled(client_width), scaled(client_height)};
    const UINT dpi = window_ ? GetDpiForWindow(window_) : GetDpiForSystem();
    AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// The static entry point for every message. WM_NCCREATE carries the this passed to
// CreateWindowExW, which is stored in GWLP_USERDATA and window_ so that later messages reach
// handle. Messages before it, or after the pointer is cleared, get the default handling.
LRESULT CALLBACK WindowsMainWindow::window_proc(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<WindowsMainWindow*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = reinterpret_cast<WindowsMainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT WindowsMainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    // Keeps the user from shrinking the window below the minimum client size, scaled for the
    // current DPI.
    case WM_GETMINMAXINFO: {
        const SIZE min = outer_size(options_.min_width, options_.min_height);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {min.cx, min.cy};
        return 0;
    }
    // On a move to a monitor with another scale, the system's suggested rectangle is taken as it
    // is; the WM_SIZE this causes refits the web view.
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        fit_view();
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        if (web_->controller) {
            web_->controller->NotifyParentWindowPositionChanged();
        }
        break;
    case WM_SETFOCUS:
        if (web_->controller) {
            web_->controller->MoveFocus(wv::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        return 0;
    case WM_ENDSESSION:
        // The session ends: the exit steps run now, as for a close; nothing may wait.
        if (wparam && on_close_) {
            on_close_();
        }
        return 0;
    case WM_CLOSE:
        // The exit is never prevented: the handler takes the exit steps, then the window goes.
        if (on_close_) {
            on_close_();
        }
        // The web view is closed while its parent window still exists, before DestroyWindow.
        close_web_view();
        DestroyWindow(window_);
        return 0;
    // The last message the window gets: the object is detached here, so a later close or
    // destructor finds window_ null and does not destroy the window again.
    case WM_NCDESTROY:
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        return DefWindowProcW(nullptr, message, wparam, lparam);
    default:
        break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

// Registers the class, makes the window with this as its creation parameter, sizes it for its
// monitor, shows it and starts the web view. The web view comes up later through callbacks, so
// success here means only that the window exists.
std::expected<void, std::string> WindowsMainWindow::build() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    cls.lpfnWndProc = window_proc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.lpszClassName = kWindowClass;
    cls.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                              0, 0, LR_DEFAULTSIZE | LR_SHARED));
    cls.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return std::unexpected("the window could not be made: " + win::last_error_message());
    }
    // window_ is still null here, so this size is at the system DPI; the window may open on a
    // monitor with another scale.
    const SIZE size = outer_size(options_.width, options_.height);
    const std::wstring title = wide(options_.title);
    if (!CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                         CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance, this)) {
        return std::unexpected("the window could not be made: " + win::last_error_message());
    }
    // The window now knows its monitor's scale; size it for that one.
    const SIZE fitted = outer_size(options_.width, options_.height);
    SetWindowPos(window_, nullptr, 0, 0, fitted.cx, fitted.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetForegroundWindow(window_);
    // Failures in starting the web view are only reported to stderr, so build succeeds even when
    // the web view never appears.
    start_web_view();
    return {};
}

// Only reports: a step that fails leaves the window open, with no web view or with no page.
void WindowsMainWindow::fail(const char* what, HRESULT hr) {
    report(what, hr);
}

void WindowsMainWindow::start_web_view() {
    std::vector<std::wstring> origins;
    const std::string prefix = options_.app_scheme + "://";
    for (const auto& origin : options_.app_origins) {
        if (origin.starts_with(prefix)) {
            origins.push_back(wide(origin));
        }
    }
    auto scheme = make_object<SchemeRegistration>(wide(options_.app_scheme), std::move(origins));
    auto options = make_object<EnvironmentOptions>(runtime_.version, scheme);
    // The callbacks capture this as a raw pointer. The weak reference to WebState is what tells
    // them the window still has this web view; after close_web_view or the destructor it has
    // expired.
    std::weak_ptr<WebState> weak = web_;
    auto handler = make_handler<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, weak](HRESULT result, wv::ICoreWebView2Environment* environment) {
            if (weak.lock()) {
                on_environment(result, environment);
            }
        });
    const HRESULT hr = library_.create_environment(
        options_.storage_dir, static_cast<wv::ICoreWebView2EnvironmentOptions*>(options.get()),
        handler.get());
    if (FAILED(hr)) {
        fail("the web view could not start", hr);
    }
}

// Keeps a reference of its own to the environment, which on_resource needs to make responses, then
// asks for a controller hosted in this window.
void WindowsMainWindow::on_environment(HRESULT result, wv::ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
        fail("the web view could not start", FAILED(result) ? result : E_POINTER);
        return;
    }
    web_->environment = ComPtr<wv::ICoreWebView2Environment>::retain(environment);
    std::weak_ptr<WebState> weak = web_;
    auto handler = make_handler<wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this, weak](HRESULT result, wv::ICoreWebView2Controller* controller) {
            if (weak.lock()) {
                on_controller(result, controller);
            }
        });
    if (const HRESULT hr = environment->CreateCoreWebView2Controller(window_, handler.get());
        FAILED(hr)) {
        fail("the web view could not start", hr);
    }
}

// A failed subscribe stops the chain here, leaving the view hidden and without a page.
void WindowsMainWindow::on_controller(HRESULT result, wv::ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        fail("the web view could not start", FAILED(result) ? result : E_POINTER);
        return;
    }
    web_->controller = ComPtr<wv::ICoreWebView2Controller>::retain(controller);
    if (const HRESULT hr = controller->get_CoreWebView2(web_->view.put()); FAILED(hr)) {
        fail("the web view could not start", hr);
        return;
    }
    ComPtr<wv::ICoreWebView2Settings> settings;
    // Host objects stay off, so the page reaches the shell only through web messages. Context
    // menus, developer tools and the status bar follow the developer_tools option. If the settings
    // cannot be had, the view keeps the runtime's defaults and nothing is reported.
    if (SUCCEEDED(web_->view->get_Settings(settings.put()))) {
        const BOOL developer = options_.developer_tools ? TRUE : FALSE;
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_IsScriptEnabled(TRUE);
        settings->put_AreDefaultContextMenusEnabled(developer);
        settings->put_AreDevToolsEnabled(developer);
        settings->put_IsStatusBarEnabled(developer);
        settings->put_IsZoomControlEnabled(FALSE);
    }
    if (const HRESULT hr = subscribe(); FAILED(hr)) {
        fail("the web view could not be connected", hr);
        return;
    }
    fit_view();
    controller->put_IsVisible(TRUE);
    // Focus goes into the web view only if the window holds it now; otherwise WM_SETFOCUS passes
    // it on later.
    if (GetFocus() == window_) {
        controller->MoveFocus(wv::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    register_scripts_then_navigate();
}

HRESULT WindowsMainWindow::subscribe() {
    auto& view = web_->view;
    std::weak_ptr<WebState> weak = web_;
    // Every handler checks that the window is still there; none holds it.
    auto guarded = [this, weak](auto member) {
        return [this, weak, member](wv::ICoreWebView2*, auto* args) -> HRESULT {
            if (!weak.lock()) {
                return S_OK;
            }
            return (this->*member)(args);
        };
    };
    EventRegistrationToken token{};
    HRESULT hr = view->add_WebResourceRequested(
        make_handler<wv::ICoreWebView2WebResourceRequestedEventHandler>(
            guarded(&WindowsMainWindow::on_resource))
            .get(),
        &token);
    if (FAILED(hr)) {
        return hr;
    }
    // Recorded right after each successful add, so close_web_view removes exactly the handlers
    // that were added, even when a later add fails.
    web_->subscriptions.emplace_back(&wv::ICoreWebView2::remove_WebResourceRequested, token);
    const std::string prefix = options_.app_scheme + "://";
    for (const auto& origin : options_.app_origins) {
        if (origin.starts_with(prefix)) {
            const std::wstring filter = wide(origin + "/*");
            hr = view->AddWebResourceRequestedFilter(filter.c_str(),
                                                     wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    hr = view->add_WebMessageReceived(
        make_handler<wv::ICoreWebView2WebMessageReceivedEventHandler>(
            guarded(&WindowsMainWindow::on_message))
            .get(),
        &token);
    if (FAILED(hr)) {
        return hr;
    }
    web_->subscriptions.emplace_back(&wv::ICoreWebView2::remove_WebMessageReceived, token);
    // These two handlers are written out in full, because on_navigation takes a second argument
    // that tells the top document from a child frame.
    hr = view->add_NavigationStarting(
        make_handler<wv::ICoreWebView2NavigationStartingEventHandler>(
            [this, weak](wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs* args) {
                return weak.lock() ? on_navigation(args, true) : S_OK;
            })
            .get(),
        &token);
    if (FAILED(hr)) {
        return hr;
    }
    web_->subscriptions.emplace_back(&wv::ICoreWebView2::remove_NavigationStarting, token);
    hr = view->add_FrameNavigationStarting(
        make_handler<wv::ICoreWebView2NavigationStartingEventHandler>(
            [this, weak](wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs* args) {
                return weak.lock() ? on_navigation(args, false) : S_OK;
            })
            .get(),
        &token);
    if (FAILED(hr)) {
        return hr;
    }
    web_->subscriptions.emplace_back(&wv::ICoreWebView2::remove_FrameNavigationStarting, token);
    hr = view->add_NewWindowRequested(
        make_handler<wv::ICoreWebView2NewWindowRequestedEventHandler>(
            guarded(&WindowsMainWindow::on_new_window))
            .get(),
        &token);
    if (FAILED(hr)) {
        return hr;
    }
    web_->subscriptions.emplace_back(&wv::ICoreWebView2::remove_NewWindowRequested, token);
    hr = view->add_ProcessFailed(make_handler<wv::ICoreWebView2ProcessFailedEventHandler>(
                                     guarded(&WindowsMainWindow::on_process_failed))
                                     .get(),
                                 &token);
    if (FAILED(hr)) {
        return hr;
    }
    web_->subscriptions.emplace_back(&wv::ICoreWebView2::remove_ProcessFailed, token);
    return S_OK;
}

// Both scripts must be in place before the first document starts, or the first page would have no
// bridge: the navigation waits for both completions.
void WindowsMainWindow::register_scripts_then_navigate() {
    // Shared by both completions. The second to finish starts the navigation, but only if neither
    // failed, and a failure is reported once however many come.
    auto remaining = std::make_shared<int>(2);
    auto failed = std::make_shared<bool>(false);
    std::weak_ptr<WebState> weak = web_;
    for (const std::string_view script : {kTransportScript, std::string_view(host_.page_script)}) {
        const std::wstring text = wide(script);
        const HRESULT hr = web_->view->AddScriptToExecuteOnDocumentCreated(
            text.c_str(),
            make_handler<wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                [this, weak, remaining, failed](HRESULT result, LPCWSTR) {
                    const auto web = weak.lock();
                    if (!web) {
                        return;
                    }
                    if (FAILED(result) && !*failed) {
                        *failed = true;
                        fail("the command bridge could not be registered", result);
                    }
                    if (--*remaining == 0 && !*failed && web->view) {
                        const std::wstring start = wide(options_.start_uri);
                        // navigated is set before Navigate, so any script run from here on goes
                        // straight to ExecuteScript instead of the queue.
                        web->navigated = true;
                        if (const HRESULT hr = web->view->Navigate(start.c_str()); FAILED(hr)) {
                            fail("the first page could not be opened", hr);
                        }
                        // Scripts queued before the navigation run right after Navigate is called,
                        // in the order they came; exchange empties the queue as it is read.
                        for (const auto& waiting : std::exchange(web->scripts_waiting, {})) {
                            run_script(waiting);
                        }
                    }
                })
                .get());
        if (FAILED(hr)) {
            fail("the command bridge could not be registered", hr);
            return;
        }
    }
}

// Makes the web view fill the client area. It is called on WM_SIZE and once the controller exists,
// and does nothing before that.
void WindowsMainWindow::fit_view() {
    if (!web_->controller || !window_) {
        return;
    }
    RECT client{};
    GetClientRect(window_, &client);
    web_->controller->put_Bounds(client);
}

// With no page under way there is nowhere to run a script, so it is kept for
// register_scripts_then_navigate. ExecuteScript's result is not awaited.
void WindowsMainWindow::run_script(const std::string& script) {
    if (!web_->view || !web_->navigated) {
        web_->scripts_waiting.push_back(script);
        return;
    }
    const std::wstring text = wide(script);
    web_->view->ExecuteScript(text.c_str(), nullptr);
}

void WindowsMainWindow::close_web_view() {
    // The old state is swapped for an empty one first. Every weak reference the callbacks hold
    // expires when the local web is released, and start_web_view can build a new web view in the
    // fresh state.
    const auto web = std::exchange(web_, std::make_shared<WebState>());
    if (web->view) {
        // Each subscription is removed through its recorded member pointer and token.
        for (const auto& [remove, token] : web->subscriptions) {
            (web->view.get()->*remove)(token);
        }
    }
    if (web->controller) {
        web->controller->Close();
    }
}

// Answers a request under an app origin from host_.serve. The host's headers pass through as
// given, a Content-Type and a CORS allowance are added only where the host set none, and the body
// goes in a memory stream.
HRESULT WindowsMainWindow::on_resource(wv::ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<wv::ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) {
        // A request the runtime cannot describe is left without a response.
        return S_OK;
    }
    LPWSTR raw_uri = nullptr;
    // A failed get_Uri leaves raw_uri null, and the host is then asked for an empty URI.
    request->get_Uri(&raw_uri);
    const std::string uri = take(raw_uri);
    const SchemeResponse answer = host_.serve(uri);

    // Module scripts load in cors mode (and the build marks them `crossorigin`): the app's own
    // origin has to be named as allowed, or the runtime drops them.
    std::string origin;
    ComPtr<wv::ICoreWebView2HttpRequestHeaders> request_headers;
    if (SUCCEEDED(request->get_Headers(request_headers.put())) && request_headers) {
        LPWSTR raw = nullptr;
        if (SUCCEEDED(request_headers->GetHeader(L"Origin", &raw))) {
            origin = take(raw);
        }
    }
    // The Origin header must equal one of app_origins exactly, with case counted, before its value
    // is echoed back as allowed.
    bool allowed = false;
    for (const auto& app_origin : options_.app_origins) {
        allowed = allowed || origin == app_origin;
    }
    std::string headers;
    bool has_allow_origin = false;
    bool has_content_type = false;
    for (const auto& [name, value] : answer.headers) {
        headers += name + ": " + value + "\r\n";
        // Header names are compared without regard to case, so a host's content-type counts as a
        // Content-Type already set.
        has_allow_origin = has_allow_origin || _stricmp(name.c_str(), "Access-Control-Allow-Origin") == 0;
        has_content_type = has_content_type || _stricmp(name.c_str(), "Content-Type") == 0;
    }
    if (!has_content_type && !answer.content_type.empty()) {
        headers += "Content-Type: " + answer.content_type + "\r\n";
    }
    // Vary: Origin goes with the echoed origin, because the allowance depends on which origin
    // asked.
    if (!has_allow_origin && allowed) {
        headers += "Access-Control-Allow-Origin: " + origin + "\r\nVary: Origin\r\n";
    }
    // Every header was added with a trailing CRLF; only the last one is cut, so CRLF stays as the
    // separator between lines.
    if (headers.ends_with("\r\n")) {
        headers.resize(headers.size() - 2);
    }

    // SHCreateMemStream copies the bytes, so the stream does not depend on answer after this call.
    // adopt takes over the reference it returns.
    ComPtr<IStream> body = ComPtr<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
    // A null stream is taken as lack of memory, and the runtime gets E_OUTOFMEMORY.
    if (!body) {
        return E_OUTOFMEMORY;
    }
    ComPtr<wv::ICoreWebView2WebResourceResponse> response;
    const std::wstring reason = wide(answer.reason);
    const std::wstring header_text = wide(headers);
    // A response that cannot be made is only reported: S_OK goes back with no response set.
    if (HRESULT hr = web_->environment->CreateWebResourceResponse(
            nullptr, answer.status, reason.c_str(), header_text.c_str(), response.put());
        FAILED(hr) || !response) {
        report("an app page could not be answered", FAILED(hr) ? hr : E_POINTER);
        return S_OK;
    }
    // The response keeps the body with a reference of its own.
    response->put_Content(body.get());
    args->put_Response(response.get());
    return S_OK;
}

// Takes one message from the transport and passes it to the host with a reply function bound to
// the message's id and to the current document number.
HRESULT WindowsMainWindow::on_message(wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw = nullptr;
    args->get_Source(&raw);
    const std::string page = take(raw);
    raw = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&raw))) {
        return S_OK;
    }
    // Parsing with exceptions off yields a discarded value on bad JSON, and is_object rejects it.
    const auto envelope = nlohmann::json::parse(take(raw), nullptr, false);
    // Only the transport's {id, text} can be answered; anything else has nowhere to go.
    if (!envelope.is_object() || !envelope.contains("id") ||
        !envelope["id"].is_number_integer()) {
        return S_OK;
    }
    const long long id = envelope["id"].get<long long>();
    // A missing or non-string text still goes to the host, as nullopt, together with the reply
    // function for this id.
    std::optional<std::string> text;
    if (const auto it = envelope.find("text"); it != envelope.end() && it->is_string()) {
        text = it->get<std::string>();
    }
    std::weak_ptr<WebState> weak = web_;
    const unsigned long long document = web_->document;
    // May be called on any thread. It captures only the weak reference, the document number and
    // the id, never this.
    auto reply = [weak, document, id](std::string reply_text) {
        auto deliver = [weak, document, id, reply_text = std::move(reply_text)] {
            const auto web = weak.lock();
            if (!web || !web->view || web->document != document) {
                return; // the window closed or the page changed: no one is waiting
            }
            // The reply text is sent as a JSON string; replace puts a replacement character where
            // the text is not valid UTF-8, instead of throwing.
            nlohmann::json answer = {{"id", id}, {"reply", reply_text}};
            const std::wstring json = wide(
                answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            web->view->PostWebMessageAsJson(json.c_str());
        };
        // Replies of long commands are made on a worker thread; the view is only touched here.
        if (win::on_ui_thread()) {
            deliver();
        } else {
            run_on_ui(std::move(deliver));
        }
    };
    // Only the top document's script can post to the web view's message event: a child frame's
    // messages reach other events the shell does not listen to.
    if (text) {
        host_.message(std::string_view(*text), page, true, std::move(reply));
    } else {
        host_.message(std::nullopt, page, true, std::move(reply));
    }
    return S_OK;
}

// Child frames are always refused. For the top document the host's verdict decides, and only a
// shown page counts as a new document.
HRESULT WindowsMainWindow::on_navigation(wv::ICoreWebView2NavigationStartingEventArgs* args,
                                         bool main_frame) {
    LPWSTR raw = nullptr;
    args->get_Uri(&raw);
    const std::string target = take(raw);
    if (!main_frame) {
        // The app has no frames of its own; a child frame loading a document is refused.
        args->put_Cancel(TRUE);
        return S_OK;
    }
    switch (host_.navigate(target)) {
    case NavigationVerdict::show:
        // Counted at the start of navigation, so replies to calls from the page being left are
        // dropped even before the new page has loaded.
        ++web_->document;
        break;
    case NavigationVerdict::download:
        // The runtime saves what it cannot show into the user's download folder; the page stays.
        break;
    case NavigationVerdict::refuse:
        args->put_Cancel(TRUE);
        break;
    }
    return S_OK;
}

HRESULT WindowsMainWindow::on_new_window(wv::ICoreWebView2NewWindowRequestedEventArgs* args) {
    // No second window, ever. A web address goes to the default browser through the opener's
    // allow-list, as a link with target="_blank" does through the page script.
    args->put_Handled(TRUE);
    LPWSTR raw = nullptr;
    args->get_Uri(&raw);
    const std::string target = take(raw);
    const auto colon = target.find(':');
    const std::string scheme = colon == std::string::npos ? "" : target.substr(0, colon);
    std::string lower;
    for (const char c : scheme) {
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // Anything else, such as an app URI or javascript:, is dropped, and the new window was already
    // marked as handled.
    if (lower != "http" && lower != "https" && lower != "mailto" && lower != "tel") {
        return S_OK;
    }
    LPWSTR source = nullptr;
    web_->view->get_Source(&source);
    const std::string page = take(source);
    // The URL goes to the host as the same command a page would send, with the current page as its
    // source; the reply is ignored.
    const nlohmann::json call = {{"cmd", "plugin:opener|open_url"}, {"args", {{"url", target}}}};
    host_.message(call.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), page, true,
                  [](std::string) {});
    return S_OK;
}

HRESULT WindowsMainWindow::on_process_failed(wv::ICoreWebView2ProcessFailedEventArgs* args) {
    wv::COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    args->get_ProcessFailedKind(&kind);
    switch (kind) {
    // A renderer that ended or stopped answering costs only a reload of the current page; the web
    // view itself stays.
    case wv::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case wv::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        std::fprintf(stderr, "tovra: the page's renderer %s; reloading the page\n",
                     kind == wv::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                         ? "ended"
                         : "stopped answering");
        web_->view->Reload();
        break;
    case wv::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        // The whole web view is gone with it: start it again in the same window.
        std::fprintf(stderr, "tovra: the web view's browser process ended; starting it again\n");
        // close_web_view drops the old state and its handlers before a new environment is asked
        // for, so late callbacks from the dead browser find nothing.
        close_web_view();
        start_web_view();
        break;
    default:
        break; // helpers (GPU, utilities) are restarted by the runtime itself
    }
    return S_OK;
}

} // namespace

// Finds the runtime, loads its library and makes the UI queue before any window exists, so each of
// those failures comes back as text with no window left over. The window returned may still be
// starting its web view.
std::expected<std::unique_ptr<MainWindow>, std::string>
create_main_window(const WindowOptions& options, WindowHost host) {
    auto runtime = win::webview2::find_runtime();
    if (!runtime) {
        return std::unexpected(runtime.error());
    }
    auto library = win::webview2::Library::load(*runtime);
    if (!library) {
        return std::unexpected(library.error());
    }
    if (auto queue = win::make_ui_queue(); !queue) {
        return std::unexpected(queue.error());
    }
    auto window = std::make_unique<WindowsMainWindow>(options, std::move(host),
                                                      std::move(*runtime), *library);
    if (auto built = window->build(); !built) {
        return std::unexpected(built.error());
    }
    return window;
}

} // namespace tovra::platform
