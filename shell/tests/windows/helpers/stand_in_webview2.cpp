// A stand-in WebView2 runtime for the host's tests: EmbeddedBrowserWebView.dll with the entry point
// the loader calls and the interfaces the host uses, implemented just far enough to be driven.
// Placed at <folder>\EBWebView\x64\ and found through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER.
//
// Like the real runtime it completes creations later, through the calling thread's message queue,
// and calls every handler on that thread. The test drives it through the stand_in_* exports:
// requests under the app scheme, messages the page posts, navigations, new windows and crashes;
// and reads back what the host did (replies posted, scripts, settings, references still held).

#include "platform/windows/com.hpp"
#include "platform/windows/webview2/webview2.hpp"
#include "platform/windows/wide.hpp"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace {

using namespace tovra::platform::win::webview2;
using tovra::platform::win::com::ComPtr;
using tovra::platform::win::com::make_object;
using tovra::platform::win::com::Object;

// ---- Later, on the caller's thread ---------------------------------------------------------

constexpr UINT kRun = WM_APP + 7;
// Tasks waiting to run on the thread that first called later(), oldest first; the test's calls
// into this runtime and the message loop that runs these tasks are expected to share that one
// thread.
std::deque<std::function<void()>> later_tasks;
// A message-only window, created on the first call to later(), so its messages and with them every
// queued task are handled on the thread that created it.
HWND later_window = nullptr;

// Window procedure of the message-only window: a kRun message runs every queued task in order, and
// other messages go to the default handling.
LRESULT CALLBACK later_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kRun) {
        // The queue is drained in full on one kRun, including tasks queued by a task while it
        // runs; the kRun messages posted for tasks already run then find the queue empty and do
        // nothing.
        while (!later_tasks.empty()) {
            // The task is moved out and popped before it runs, so a task that calls later() again
            // does not disturb the entry being run.
            auto task = std::move(later_tasks.front());
            later_tasks.pop_front();
            task();
        }
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

// Defers `task` to the next message loop turn of the window's thread, which is how creations and
// navigations complete after the call that asked for them has returned.
void later(std::function<void()> task) {
    // The window class is registered and the window made only once; later calls reuse it.
    if (!later_window) {
        WNDCLASSW cls{};
        cls.lpfnWndProc = later_proc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"StandInWebView2Later";
        RegisterClassW(&cls);
        // HWND_MESSAGE makes a window that is never shown and receives only posted or sent
        // messages.
        later_window = CreateWindowW(cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     cls.hInstance, nullptr);
    }
    // The task is queued before the message is posted, so the kRun that follows always finds it.
    later_tasks.push_back(std::move(task));
    PostMessageW(later_window, kRun, 0, 0);
}

// Returns a CoTaskMemAlloc copy of `text` with a closing zero, the allocator COM callers free
// string outputs with; take() below is the matching reader. For an empty string it allocates one
// wchar_t holding 0.
LPWSTR co_copy(const std::wstring& text) {
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return out;
}

// Fills an interface slot this runtime does not serve with a method that returns E_NOTIMPL,
// keeping the vtable order of the interface; each name must match the slot the interface declares,
// since it is an override.
#define UNUSED_SLOT(name)                                                                         \
    HRESULT STDMETHODCALLTYPE name() override { return E_NOTIMPL; }

// ---- What the host did ---------------------------------------------------------------------

struct Posted {
    // The message as posted, with a "string:" prefix when it came through PostWebMessageAsString.
    std::wstring json;
    // Id of the thread the host posted from, to be compared with Record::ui_thread.
    DWORD thread;
};

// Everything the host asked of this runtime, reset to these defaults each time the host creates an
// environment and read back through stand_in_number and stand_in_text.
struct Record {
    // Id of the thread that called the entry point.
    DWORD ui_thread = 0;
    std::wstring target_version, scheme, allowed_origin, user_data;
    BOOL secure = FALSE, authority = FALSE;
    // Stays -1 until the entry point records the runtime type the loader passed.
    int runtime_type = -1;
    std::vector<std::wstring> filters, scripts, navigations, executed;
    std::vector<Posted> posted;
    int reloads = 0;
    int scripts_done = 0;
    // Number of script registrations whose completion had already run when the host first called
    // Navigate; -1 until the first Navigate, and never changed by later ones.
    int scripts_done_at_navigate = -1;
    // Set by Controller::Close; afterwards Navigate returns E_ABORT.
    bool closed = false;
    BOOL visible = FALSE;
    RECT bounds{};
    HWND parent = nullptr;
    // Settings as the host left them.
    BOOL script = TRUE, web_message = TRUE, dialogs = TRUE, status_bar = TRUE, dev_tools = TRUE,
         context_menus = TRUE, host_objects = TRUE, zoom = TRUE, error_page = TRUE;
};
// The single record shared by every object of this runtime; Settings objects read and write their
// properties here, so a value survives the object that set it.
Record record;
// Buffer behind every string returned to the test by stand_in_request and stand_in_text; a
// returned pointer stays valid only until the next of those calls.
std::wstring text_out;

// ---- Objects -------------------------------------------------------------------------------

template <typename Handler> struct Handlers {
    // Registered handlers by token; the map keeps them in the order they were added, which is the
    // order they are invoked in.
    std::map<long long, ComPtr<Handler>> by_token;
    // Tokens start at 1 and only grow, so a removed token is never handed out again.
    long long next = 1;
    // Registers `h` and writes its token; a null handler or token yields E_POINTER and registers
    // nothing.
    HRESULT add(Handler* h, EventRegistrationToken* token) {
        if (!h || !token) {
            return E_POINTER;
        }
        // The token is written before the counter moves on, so the first handler gets 1, the
        // second 2.
        token->value = next;
        by_token.emplace(next++, ComPtr<Handler>::retain(h));
        return S_OK;
    }
    // Removing a token that is not registered, or was removed already, still returns S_OK.
    HRESULT remove(EventRegistrationToken token) {
        by_token.erase(token.value);
        return S_OK;
    }
    // A copy, so a handler may remove itself.
    std::vector<ComPtr<Handler>> all() const {
        // Iterating over this copy means a handler that removes itself, or another handler, during
        // Invoke does not invalidate the loop.
        std::vector<ComPtr<Handler>> out;
        for (const auto& [t, h] : by_token) {
            out.push_back(h);
        }
        return out;
    }
};

// Request headers held in a std::map keyed by exact name, so lookups here are case-sensitive,
// unlike ResponseHeaders.
class RequestHeaders final : public Object<ICoreWebView2HttpRequestHeaders> {
  public:
    std::map<std::wstring, std::wstring> values;
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        // With no header of that name, the output is set to null and the Win32 not-found code is
        // returned.
        const auto it = values.find(name);
        if (it == values.end()) {
            *value = nullptr;
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        }
        *value = co_copy(it->second);
        return S_OK;
    }
    UNUSED_SLOT(unused_GetHeaders)
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
        *contains = values.contains(name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
        // Setting a header that already exists replaces its value.
        values[name] = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
        values.erase(name);
        return S_OK;
    }
    UNUSED_SLOT(unused_GetIterator)
};

// A request made by stand_in_request; its method is always GET and it carries no content.
class Request final : public Object<ICoreWebView2WebResourceRequest> {
  public:
    std::wstring uri;
    // One headers object per request, returned on every get_Headers call, so headers set through
    // it are what later reads see.
    ComPtr<RequestHeaders> headers = make_object<RequestHeaders>();
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = co_copy(uri);
        return S_OK;
    }
    UNUSED_SLOT(unused_put_Uri)
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
        *out = co_copy(L"GET");
        return S_OK;
    }
    UNUSED_SLOT(unused_put_Method)
    UNUSED_SLOT(unused_get_Content)
    UNUSED_SLOT(unused_put_Content)
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
        *out = ComPtr<ICoreWebView2HttpRequestHeaders>(headers).detach();
        return S_OK;
    }
};

// Response headers kept as a list in the order appended, duplicates included; name matching here
// ignores case.
class ResponseHeaders final : public Object<ICoreWebView2HttpResponseHeaders> {
  public:
    std::vector<std::pair<std::wstring, std::wstring>> values;
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        values.emplace_back(name, value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
        *contains = FALSE;
        // Checks every entry; the result is TRUE when any name matches without regard to case.
        for (const auto& [n, v] : values) {
            *contains |= _wcsicmp(n.c_str(), name) == 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        // Returns the first header whose name matches, ignoring case.
        for (const auto& [n, v] : values) {
            if (_wcsicmp(n.c_str(), name) == 0) {
                *value = co_copy(v);
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    UNUSED_SLOT(unused_GetHeaders)
    UNUSED_SLOT(unused_GetIterator)
};

// A response the host builds through Environment::CreateWebResourceResponse; stand_in_request
// reads its status, headers and content back.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
  public:
    ComPtr<IStream> content;
    ComPtr<ResponseHeaders> headers = make_object<ResponseHeaders>();
    // 0 until the host sets a status.
    int status = 0;
    std::wstring reason;
    HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
        *out = ComPtr<IStream>(content).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* stream) override {
        content = ComPtr<IStream>::retain(stream);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** out) override {
        *out = ComPtr<ICoreWebView2HttpResponseHeaders>(headers).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
        *out = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int value) override {
        status = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override {
        *out = co_copy(reason);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR value) override {
        reason = value;
        return S_OK;
    }
};

// Event arguments for one request; the request always exists, and the response stays null until a
// handler puts one.
class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    ComPtr<Request> request = make_object<Request>();
    // Left null when no handler answered, which stand_in_request reports as 0.
    ComPtr<ICoreWebView2WebResourceResponse> response;
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        *out = ComPtr<ICoreWebView2WebResourceRequest>(request).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
        *out = ComPtr<ICoreWebView2WebResourceResponse>(response).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
        response = ComPtr<ICoreWebView2WebResourceResponse>::retain(r);
        return S_OK;
    }
    // No deferral is offered, so a handler must put its response before returning from Invoke.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    // Every request is reported as a document request.
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
        *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
};

// A message from the page as the host sees it in WebMessageReceived.
class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    std::wstring source, json;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        *out = co_copy(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
        *out = co_copy(json);
        return S_OK;
    }
    // The message is never offered as a plain string, so the host has to read it through
    // get_WebMessageAsJson.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        *out = nullptr;
        return E_INVALIDARG;
    }
};

// Arguments of a NavigationStarting or FrameNavigationStarting event; `cancel` is read after every
// handler has run.
class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
  public:
    std::wstring uri;
    BOOL cancel = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = co_copy(uri);
        return S_OK;
    }
    // Every navigation is reported as not started by the user and not redirected.
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        *out = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
        *out = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
        *out = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
    // Every navigation reports the id 1.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
        *out = 1;
        return S_OK;
    }
};

// Arguments of a new-window request; `handled` is read back by stand_in_new_window after every
// handler has run.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    std::wstring uri;
    BOOL handled = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = co_copy(uri);
        return S_OK;
    }
    // Supplying a window of the host's own is not served; only Handled is.
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
        *out = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        *out = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    // Each request is reported as started by the user.
    UNUSED_SLOT(unused_get_WindowFeatures)
};

// Arguments of a ProcessFailed event; `kind` is whatever number the test passed to
// stand_in_process_failed.
class FailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
  public:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        *out = kind;
        return S_OK;
    }
};

// Makes a get/put pair for one setting, stored in the shared record under `field` rather than in
// the Settings object.
#define BOOL_PROPERTY(Name, field)                                                                \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* out) override {                                    \
        *out = record.field;                                                                      \
        return S_OK;                                                                              \
    }                                                                                             \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                   \
        record.field = value;                                                                     \
        return S_OK;                                                                              \
    }

// A fresh Settings object is handed out on every get_Settings call; all of them share the values
// in `record`, which start as TRUE.
class Settings final : public Object<ICoreWebView2Settings> {
  public:
    BOOL_PROPERTY(IsScriptEnabled, script)
    BOOL_PROPERTY(IsWebMessageEnabled, web_message)
    BOOL_PROPERTY(AreDefaultScriptDialogsEnabled, dialogs)
    BOOL_PROPERTY(IsStatusBarEnabled, status_bar)
    BOOL_PROPERTY(AreDevToolsEnabled, dev_tools)
    BOOL_PROPERTY(AreDefaultContextMenusEnabled, context_menus)
    BOOL_PROPERTY(AreHostObjectsAllowed, host_objects)
    BOOL_PROPERTY(IsZoomControlEnabled, zoom)
    BOOL_PROPERTY(IsBuiltInErrorPageEnabled, error_page)
};

// Declared ahead so the WebView and Controller classes can be written before it.
class Environment;

// The web view the host drives: its own calls are recorded in `record`, while the stand_in_*
// exports raise its events by invoking the handlers kept here.
class WebView final : public Object<ICoreWebView2> {
  public:
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> message;
    // Main-frame and child-frame navigation handlers are kept apart so stand_in_navigate can raise
    // only the event that matches.
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation, frame_navigation;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window;
    Handlers<ICoreWebView2ProcessFailedEventHandler> failed;
    // URI of the last main-frame navigation that no handler cancelled; empty until then.
    std::wstring source;
    // Counter behind the ids reported to script-registration completions, so they run "1", "2",
    // "3" in the order of registration.
    int script_id = 0;

    // Releases every registered handler without calling it, as Close does.
    void drop_handlers() {
        resource.by_token.clear();
        message.by_token.clear();
        navigation.by_token.clear();
        frame_navigation.by_token.clear();
        new_window.by_token.clear();
        failed.by_token.clear();
    }
    // Sum of handlers still registered across all six events, reported as "handlers" by
    // stand_in_number; it falls to 0 after Close.
    int handler_count() const {
        return static_cast<int>(resource.by_token.size() + message.by_token.size() +
                                navigation.by_token.size() + frame_navigation.by_token.size() +
                                new_window.by_token.size() + failed.by_token.size());
    }

    // NavigationStarting, then (when not cancelled) the document becomes the source.
    bool navigate_now(const std::wstring& uri, bool main_frame) {
        // One argument object is shared by all handlers, so a cancel set by an earlier handler is
        // visible to later ones and is not undone by them.
        auto args = make_object<NavigationArgs>();
        args->uri = uri;
        // The condition picks FrameNavigationStarting handlers for child frames and
        // NavigationStarting handlers for the top document.
        for (const auto& h : (main_frame ? navigation : frame_navigation).all()) {
            h->Invoke(this, args.get());
        }
        // A cancelled navigation, or any child-frame navigation, leaves the source unchanged:
        // navigating to "a" and then cancelling "b" keeps the source at "a".
        if (!args->cancel && main_frame) {
            source = uri;
        }
        // Returns true when, after all handlers ran, any of them left cancel set.
        return args->cancel != FALSE;
    }

    // Each call makes a new Settings object; the settings themselves live in `record`.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        *out = make_object<Settings>().detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        *out = co_copy(source);
        return S_OK;
    }
    // Records the navigation at once but raises NavigationStarting only on a later message loop
    // turn, as the runtime does.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // After Close no navigation is recorded and E_ABORT is returned.
        if (record.closed) {
            return E_ABORT;
        }
        record.navigations.push_back(uri);
        // Only the first Navigate fixes this count: with two scripts registered and one completed,
        // it becomes 1 and stays 1.
        if (record.scripts_done_at_navigate < 0) {
            record.scripts_done_at_navigate = record.scripts_done;
        }
        const std::wstring target = uri;
        // The task holds its own reference to this view, so the view still exists when the
        // navigation runs after the host has let go of it.
        ComPtr<WebView> self = ComPtr<WebView>::retain(this);
        later([self, target] { self->navigate_now(target, true); });
        return S_OK;
    }
    UNUSED_SLOT(unused_NavigateToString)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return navigation.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        return navigation.remove(t);
    }
    UNUSED_SLOT(unused_add_ContentLoading)
    UNUSED_SLOT(unused_remove_ContentLoading)
    UNUSED_SLOT(unused_add_SourceChanged)
    UNUSED_SLOT(unused_remove_SourceChanged)
    UNUSED_SLOT(unused_add_HistoryChanged)
    UNUSED_SLOT(unused_remove_HistoryChanged)
    UNUSED_SLOT(unused_add_NavigationCompleted)
    UNUSED_SLOT(unused_remove_NavigationCompleted)
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override {
        return frame_navigation.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
        return frame_navigation.remove(t);
    }
    UNUSED_SLOT(unused_add_FrameNavigationCompleted)
    UNUSED_SLOT(unused_remove_FrameNavigationCompleted)
    UNUSED_SLOT(unused_add_ScriptDialogOpening)
    UNUSED_SLOT(unused_remove_ScriptDialogOpening)
    UNUSED_SLOT(unused_add_PermissionRequested)
    UNUSED_SLOT(unused_remove_PermissionRequested)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return failed.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        return failed.remove(t);
    }
    // Records the script now and reports completion on a later loop turn with the next id, so a
    // host that navigates before that completion can be told apart from one that waits.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        record.scripts.push_back(script);
        const std::wstring id = std::to_wstring(++script_id);
        auto done =
            ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(handler);
        later([done, id] {
            // The script counts as done before the handler runs, so a handler that navigates at
            // once sees its own script included.
            ++record.scripts_done;
            if (done) {
                done->Invoke(S_OK, id.c_str());
            }
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
        return S_OK;
    }
    // Records the script only; the completion handler is never called and the script is not run.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler*) override {
        record.executed.push_back(script);
        return S_OK;
    }
    UNUSED_SLOT(unused_CapturePreview)
    HRESULT STDMETHODCALLTYPE Reload() override {
        ++record.reloads;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        // The posting thread is recorded with each message so a test can check the host posts from
        // its UI thread.
        record.posted.push_back({json, GetCurrentThreadId()});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        // String messages are stored with a "string:" prefix so they are told apart from JSON ones
        // in the same list.
        record.posted.push_back({std::wstring(L"string:") + text, GetCurrentThreadId()});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return message.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
        return message.remove(t);
    }
    UNUSED_SLOT(unused_CallDevToolsProtocolMethod)
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* out) override {
        *out = GetCurrentProcessId();
        return S_OK;
    }
    UNUSED_SLOT(unused_get_CanGoBack)
    UNUSED_SLOT(unused_get_CanGoForward)
    UNUSED_SLOT(unused_GoBack)
    UNUSED_SLOT(unused_GoForward)
    UNUSED_SLOT(unused_GetDevToolsProtocolEventReceiver)
    UNUSED_SLOT(unused_Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return new_window.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
        return new_window.remove(t);
    }
    UNUSED_SLOT(unused_add_DocumentTitleChanged)
    UNUSED_SLOT(unused_remove_DocumentTitleChanged)
    UNUSED_SLOT(unused_get_DocumentTitle)
    UNUSED_SLOT(unused_AddHostObjectToScript)
    UNUSED_SLOT(unused_RemoveHostObjectFromScript)
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
    UNUSED_SLOT(unused_add_ContainsFullScreenElementChanged)
    UNUSED_SLOT(unused_remove_ContainsFullScreenElementChanged)
    UNUSED_SLOT(unused_get_ContainsFullScreenElement)
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
        return resource.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
        return resource.remove(t);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        record.filters.push_back(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        return S_OK;
    }
    UNUSED_SLOT(unused_add_WindowCloseRequested)
    UNUSED_SLOT(unused_remove_WindowCloseRequested)
};

// The view of the most recently created controller; every stand_in_* control acts on it and does
// nothing, or returns -1 or false, while it is null, as it is before the first creation and after
// Close.
ComPtr<WebView> current_view;

// The controller handed to the host; visibility, bounds and parent window are stored in `record`
// rather than in the object, so the test reads them after the controller is gone.
class Controller final : public Object<ICoreWebView2Controller> {
  public:
    // Each controller makes its own web view when it is constructed.
    ComPtr<WebView> view = make_object<WebView>();
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override {
        *out = record.visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        record.visible = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override {
        *out = record.bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        record.bounds = value;
        return S_OK;
    }
    UNUSED_SLOT(unused_get_ZoomFactor)
    UNUSED_SLOT(unused_put_ZoomFactor)
    UNUSED_SLOT(unused_add_ZoomFactorChanged)
    UNUSED_SLOT(unused_remove_ZoomFactorChanged)
    UNUSED_SLOT(unused_SetBoundsAndZoomFactor)
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    UNUSED_SLOT(unused_add_MoveFocusRequested)
    UNUSED_SLOT(unused_remove_MoveFocusRequested)
    UNUSED_SLOT(unused_add_GotFocus)
    UNUSED_SLOT(unused_remove_GotFocus)
    UNUSED_SLOT(unused_add_LostFocus)
    UNUSED_SLOT(unused_remove_LostFocus)
    UNUSED_SLOT(unused_add_AcceleratorKeyPressed)
    UNUSED_SLOT(unused_remove_AcceleratorKeyPressed)
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
        *out = record.parent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND value) override {
        record.parent = value;
        return S_OK;
    }
    // Position changes and focus moves are accepted and ignored.
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    // Like the runtime: closing drops every handler the host added.
    HRESULT STDMETHODCALLTYPE Close() override {
        // Marks the record closed so later Navigate calls are refused and stand_in_number reports
        // "closed" as 1.
        record.closed = true;
        view->drop_handlers();
        // The controls lose their target here, so events raised after Close reach no host code.
        current_view.reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        *out = ComPtr<ICoreWebView2>(view).detach();
        return S_OK;
    }
};

// The environment handed to the host once creation completes; it makes controllers and responses.
class Environment final : public Object<ICoreWebView2Environment> {
  public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // The parent is recorded now, before the controller exists.
        record.parent = parent;
        auto done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler);
        // The controller is made and reported on a later loop turn, as the runtime does.
        later([done] {
            auto controller = make_object<Controller>();
            // current_view is set before the host's completion handler runs, so handlers the host
            // registers inside it are already reachable from the controls.
            current_view = controller->view;
            done->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
    // Builds a Response from the host's parts; a null reason or header block becomes empty.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
        IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
        ICoreWebView2WebResourceResponse** out) override {
        auto response = make_object<Response>();
        response->content = ComPtr<IStream>::retain(content);
        response->status = status;
        response->reason = reason ? reason : L"";
        // "Name: value" lines separated by CR LF.
        std::wstring all = headers ? headers : L"";
        // Walks the block one CR LF line at a time; a line without ": " is skipped, and duplicate
        // names are kept in order.
        std::size_t at = 0;
        while (at < all.size()) {
            // With no further CR LF the rest of the block is the last line.
            auto end = all.find(L"\r\n", at);
            if (end == std::wstring::npos) {
                end = all.size();
            }
            const std::wstring line = all.substr(at, end - at);
            if (const auto colon = line.find(L": "); colon != std::wstring::npos) {
                response->headers->values.emplace_back(line.substr(0, colon),
                                                       line.substr(colon + 2));
            }
            // Steps over the CR LF. For "A: 1\r\nB: 2" the first line is 0..4 and `at` becomes 6;
            // the second has no CR LF, so `end` is 11 and `at` becomes 13, past the end, which
            // ends the loop. A trailing CR LF stops the loop without an empty line.
            at = end + 2;
        }
        *out = ComPtr<ICoreWebView2WebResourceResponse>(response).detach();
        return S_OK;
    }
    // Reports back the version the host asked for in its options, so the host always finds the
    // runtime compatible with its request.
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
        *out = co_copy(record.target_version);
        return S_OK;
    }
    UNUSED_SLOT(unused_add_NewBrowserVersionAvailable)
    UNUSED_SLOT(unused_remove_NewBrowserVersionAvailable)
};

// Reads a CoTaskMem string into a std::wstring and frees it; a null pointer gives an empty string.
std::wstring take(LPWSTR text) {
    std::wstring out = text ? text : L"";
    CoTaskMemFree(text);
    return out;
}

} // namespace

// ---- The entry point the loader calls ------------------------------------------------------

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int runtime_type, PCWSTR user_data, IUnknown* options_unknown,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Without a completion handler nothing is recorded or created.
    if (!handler) {
        return E_POINTER;
    }
    // Each environment creation starts a fresh record, so numbers and texts from an earlier
    // creation in the same process do not carry over.
    record = Record{};
    record.ui_thread = GetCurrentThreadId();
    record.runtime_type = runtime_type;
    record.user_data = user_data ? user_data : L"";
    // What the host asks of the environment is read now, as the runtime does.
    ComPtr<IUnknown> unknown = ComPtr<IUnknown>::retain(options_unknown);
    // Options are read only through the interfaces the object answers to; a null options object or
    // one answering to neither leaves the defaults.
    if (auto options = unknown.query<ICoreWebView2EnvironmentOptions>()) {
        LPWSTR text = nullptr;
        options->get_TargetCompatibleBrowserVersion(&text);
        record.target_version = take(text);
    }
    if (auto options4 = unknown.query<ICoreWebView2EnvironmentOptions4>()) {
        UINT32 count = 0;
        ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
        // The scheme registrations arrive as a CoTaskMem array of references that this code must
        // release, each through adopt and then the array itself.
        if (SUCCEEDED(options4->GetCustomSchemeRegistrations(&count, &registrations))) {
            for (UINT32 i = 0; i < count; ++i) {
                auto reg = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(registrations[i]);
                LPWSTR name = nullptr;
                reg->get_SchemeName(&name);
                // With several registrations, scheme, secure and authority end up holding the last
                // one.
                record.scheme = take(name);
                reg->get_TreatAsSecure(&record.secure);
                reg->get_HasAuthorityComponent(&record.authority);
                UINT32 origins = 0;
                LPWSTR* list = nullptr;
                reg->GetAllowedOrigins(&origins, &list);
                for (UINT32 j = 0; j < origins; ++j) {
                    // The origins of a registration are joined with single spaces: origins "a" and
                    // "b" give "a b". Each origin string is freed by take().
                    record.allowed_origin += (j ? L" " : L"") + take(list[j]);
                }
                CoTaskMemFree(list);
            }
            CoTaskMemFree(registrations);
        }
    }
    auto done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler);
    // The environment is reported on a later loop turn, so the host must run a message loop on
    // this thread before it sees it.
    later([done] {
        auto environment = make_object<Environment>();
        done->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

// ---- The test's controls -------------------------------------------------------------------

// Requests `uri` as the page would (with `origin` as its Origin header, unless empty). Returns the
// status, or 0 when the host answered nothing; `headers` gets "Name: value\n" lines and `body` up to
// `body_size` bytes, with `*body_size` set to the full length.
extern "C" __declspec(dllexport) int stand_in_request(const wchar_t* uri, const wchar_t* origin,
                                                      const wchar_t** headers, char* body,
                                                      int* body_size) {
    // -1 means there is no live view, kept apart from 0, which means the view exists but the host
    // answered nothing.
    if (!current_view) {
        return -1;
    }
    auto args = make_object<ResourceArgs>();
    args->request->uri = uri;
    // A null or empty origin leaves the request without an Origin header.
    if (origin && *origin) {
        args->request->headers->values[L"Origin"] = origin;
    }
    // Every resource handler sees the same arguments, so a response put by one can be replaced by
    // a later one; the last put wins.
    for (const auto& h : current_view->resource.all()) {
        h->Invoke(current_view.get(), args.get());
    }
    if (!args->response) {
        return 0;
    }
    // The cast relies on the response having come from Environment::CreateWebResourceResponse, the
    // only place in this runtime that makes Response objects.
    auto* response = static_cast<Response*>(args->response.get());
    // The header lines are built into the shared text buffer; the pointer handed out stays valid
    // until the next stand_in_request or stand_in_text call.
    text_out.clear();
    for (const auto& [n, v] : response->headers->values) {
        text_out += n + L": " + v + L"\n";
    }
    *headers = text_out.c_str();
    // On entry *body_size is the capacity of `body`; on return it is the full content length, or 0
    // with no content.
    const int capacity = *body_size;
    *body_size = 0;
    if (response->content) {
        STATSTG stat{};
        // STATFLAG_NONAME skips the stream name, so no name string comes back to free.
        response->content->Stat(&stat, STATFLAG_NONAME);
        *body_size = static_cast<int>(stat.cbSize.QuadPart);
        LARGE_INTEGER zero{};
        // Rewinds first, since the host may have left the stream's position at its end after
        // writing it.
        response->content->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG read = 0;
        // Reads at most the capacity: a 10-byte body into a 4-byte buffer copies 4 bytes while
        // *body_size reports 10.
        response->content->Read(body, static_cast<ULONG>(std::min(capacity, *body_size)), &read);
    }
    // The status is whatever the host set, 0 if it never set one.
    return response->status;
}

// The page at `source` posts `json` (the message as JSON), as chrome.webview.postMessage does.
extern "C" __declspec(dllexport) void stand_in_post(const wchar_t* source, const wchar_t* json) {
    if (!current_view) {
        return;
    }
    auto args = make_object<MessageArgs>();
    args->source = source;
    args->json = json;
    // Every message handler gets the same arguments, in the order they were registered.
    for (const auto& h : current_view->message.all()) {
        h->Invoke(current_view.get(), args.get());
    }
}

// A navigation of the top document (main_frame) or of a child frame; true when the host cancelled.
extern "C" __declspec(dllexport) bool stand_in_navigate(const wchar_t* uri, bool main_frame) {
    // Unlike Navigate this runs NavigationStarting at once, so the test gets the cancel result
    // directly; with no view it returns false.
    return current_view && current_view->navigate_now(uri, main_frame);
}

// window.open or a target=_blank link; true when the host handled it (no window was made).
extern "C" __declspec(dllexport) bool stand_in_new_window(const wchar_t* uri) {
    if (!current_view) {
        return false;
    }
    // One argument object is shared, so a handler that sets Handled keeps it set for later
    // handlers unless one of them clears it.
    auto args = make_object<NewWindowArgs>();
    args->uri = uri;
    for (const auto& h : current_view->new_window.all()) {
        h->Invoke(current_view.get(), args.get());
    }
    return args->handled != FALSE;
}

// Raises ProcessFailed on the current view with `kind` passed through as the failure kind,
// unchecked.
extern "C" __declspec(dllexport) void stand_in_process_failed(int kind) {
    if (!current_view) {
        return;
    }
    auto args = make_object<FailedArgs>();
    // Any int is accepted and cast, so the test picks the kind by its numeric value.
    args->kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
    for (const auto& h : current_view->failed.all()) {
        h->Invoke(current_view.get(), args.get());
    }
}

// A number the host left behind, by name.
extern "C" __declspec(dllexport) long long stand_in_number(const char* name) {
    // The whole table is built again on each call, so every value is read as it stands now.
    const std::string n = name;
    const auto& r = record;
    const std::map<std::string, long long> numbers{
        {"ui_thread", r.ui_thread},
        {"runtime_type", r.runtime_type},
        {"secure", r.secure},
        {"authority", r.authority},
        {"filters", static_cast<long long>(r.filters.size())},
        {"scripts", static_cast<long long>(r.scripts.size())},
        {"navigations", static_cast<long long>(r.navigations.size())},
        {"executed", static_cast<long long>(r.executed.size())},
        {"posted", static_cast<long long>(r.posted.size())},
        {"reloads", r.reloads},
        {"scripts_done_at_navigate", r.scripts_done_at_navigate},
        {"closed", r.closed},
        {"visible", r.visible},
        {"bounds_width", r.bounds.right - r.bounds.left},
        {"bounds_height", r.bounds.bottom - r.bounds.top},
        {"parent", reinterpret_cast<long long>(r.parent)},
        {"handlers", current_view ? current_view->handler_count() : 0},
        {"live_objects", tovra::platform::win::com::live_objects()},
        {"setting.script", r.script},
        {"setting.web_message", r.web_message},
        {"setting.status_bar", r.status_bar},
        {"setting.dev_tools", r.dev_tools},
        {"setting.context_menus", r.context_menus},
        {"setting.host_objects", r.host_objects},
    };
    // A name not in the table falls through to the indexed form below and otherwise yields -1.
    const auto it = numbers.find(n);
    if (it != numbers.end()) {
        return it->second;
    }
    // "posted_thread:<i>" gives the thread the i-th post came from; "posted_thread:0" is the first
    // post. The index is read from the text after the 14-character prefix.
    if (n.starts_with("posted_thread:")) {
        return r.posted.at(std::stoul(n.substr(14))).thread;
    }
    return -1;
}

// A text the host left behind: "target_version", "scheme", "allowed_origins", "user_data",
// "filter:<i>", "script:<i>", "navigation:<i>", "executed:<i>", "posted:<i>".
extern "C" __declspec(dllexport) const wchar_t* stand_in_text(const char* name) {
    // Every answer is copied into the shared text buffer, and the returned pointer stays valid
    // only until the next stand_in_text or stand_in_request call.
    const std::string n = name;
    const auto& r = record;
    // Reads the index after `prefix` and copies that entry: "script:2" takes the text after
    // "script:", parses 2, and copies the third recorded script.
    auto indexed = [&](const char* prefix, const std::vector<std::wstring>& list) {
        text_out = list.at(std::stoul(n.substr(std::string(prefix).size())));
    };
    if (n == "target_version") {
        text_out = r.target_version;
    } else if (n == "scheme") {
        text_out = r.scheme;
    } else if (n == "allowed_origins") {
        text_out = r.allowed_origin;
    } else if (n == "user_data") {
        text_out = r.user_data;
    } else if (n.starts_with("filter:")) {
        indexed("filter:", r.filters);
    } else if (n.starts_with("script:")) {
        indexed("script:", r.scripts);
    } else if (n.starts_with("navigation:")) {
        indexed("navigation:", r.navigations);
    } else if (n.starts_with("executed:")) {
        indexed("executed:", r.executed);
    } else if (n.starts_with("posted:")) {
        // Gives the i-th posted message as recorded, with its "string:" prefix when it was posted
        // as a string.
        text_out = r.posted.at(std::stoul(n.substr(7))).json;
    } else {
        // An unknown name gives an empty string, not null.
        text_out.clear();
    }
    return text_out.c_str();
}
