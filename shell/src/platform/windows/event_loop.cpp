#include "platform/event_loop.hpp"

#include "platform/windows/ui_thread.hpp"
#include "platform/windows/wide.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

namespace tovra::platform {

namespace {

// The one message the queue window handles: "tasks are waiting". Posted once per batch, so a
// flood of tasks costs one message, not one each.
constexpr UINT kRunTasks = WM_APP + 1;
constexpr wchar_t kQueueClass[] = L"TovraUiQueue";

// The UI thread's task queue. Tasks queued before the queue window exists wait here and are
// posted for as soon as it is made.
struct UiQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    HWND window = nullptr;
    DWORD thread = 0;
    bool posted = false;
    bool quit_asked = false;
};

UiQueue& ui_queue() {
    static UiQueue queue;
    return queue;
}

void run_waiting_tasks() {
    auto& q = ui_queue();
    std::deque<std::function<void()>> batch;
    {
        std::scoped_lock lock(q.mutex);
        batch.swap(q.tasks);
        q.posted = false;
    }
    for (auto& task : batch) {
        task();
    }
}

LRESULT CALLBACK queue_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTasks) {
        run_waiting_tasks();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Console control events (Ctrl+C, Ctrl+Break, the console closing, log-off and shut-down of a
// console program) arrive on a thread of the system's; they are handed to the UI thread.
std::mutex exit_handler_mutex;
std::function<void()>* exit_handler = nullptr;

BOOL WINAPI on_console_event(DWORD) {
    std::scoped_lock lock(exit_handler_mutex);
    if (!exit_handler) {
        return FALSE;
    }
    run_on_ui(*exit_handler);
    return TRUE;
}

} // namespace

namespace win {

std::expected<void, std::string> make_ui_queue() {
    auto& q = ui_queue();
    if (q.window) {
        return {};
    }
    // The web view's runtime calls back on this thread through its message queue, which a
    // single-threaded apartment provides.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
        return std::unexpected("COM could not start: " + system_message(static_cast<DWORD>(com)));
    }
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = queue_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kQueueClass;
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return std::unexpected("the UI queue could not be made: " + last_error_message());
    }
    // A message-only window: never shown, receives no broadcasts, only what is posted to it.
    HWND window = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  cls.hInstance, nullptr);
    if (!window) {
        return std::unexpected("the UI queue could not be made: " + last_error_message());
    }
    std::scoped_lock lock(q.mutex);
    q.window = window;
    q.thread = GetCurrentThreadId();
    if (!q.tasks.empty() && !q.posted) {
        q.posted = PostMessageW(q.window, kRunTasks, 0, 0) != 0;
    }
    return {};
}

bool on_ui_thread() {
    auto& q = ui_queue();
    std::scoped_lock lock(q.mutex);
    return q.window && q.thread == GetCurrentThreadId();
}

} // namespace win

std::expected<void, std::string> init_window_system(std::string_view app_id) {
    // Per-monitor DPI awareness comes from the manifest; this covers a program built without it
    // (the tests). It fails harmlessly when the manifest already set it.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The taskbar groups the shell's windows under the application's own name.
    if (const auto id = win::widen(app_id)) {
        SetCurrentProcessExplicitAppUserModelID(id->c_str());
    }
    return win::make_ui_queue();
}

void run_on_ui(std::function<void()> task) {
    auto& q = ui_queue();
    std::scoped_lock lock(q.mutex);
    q.tasks.push_back(std::move(task));
    if (q.window && !q.posted) {
        q.posted = PostMessageW(q.window, kRunTasks, 0, 0) != 0;
    }
}

struct ExitSignalWatch::Sources {
    std::function<void()> handler;
};

ExitSignalWatch::ExitSignalWatch(std::function<void()> handler)
    : sources_(std::make_unique<Sources>()) {
    sources_->handler = std::move(handler);
    std::scoped_lock lock(exit_handler_mutex);
    exit_handler = &sources_->handler;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

ExitSignalWatch::~ExitSignalWatch() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    std::scoped_lock lock(exit_handler_mutex);
    exit_handler = nullptr;
}

void run_event_loop() {
    {
        auto& q = ui_queue();
        std::scoped_lock lock(q.mutex);
        if (q.quit_asked) {
            q.quit_asked = false;
            return;
        }
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void quit_event_loop() {
    auto& q = ui_queue();
    std::scoped_lock lock(q.mutex);
    if (q.thread == GetCurrentThreadId()) {
        PostQuitMessage(0);
    } else if (q.thread != 0) {
        PostThreadMessageW(q.thread, WM_QUIT, 0, 0);
    } else {
        q.quit_asked = true; // before the loop ever ran: it returns at once
    }
}

} // namespace tovra::platform
