// Drives tovra.exe's real window under Wine for scripts/test-windows.sh.
//
//   window_probe real-window <tovra.exe> <build folder>
//       starts tovra.exe with the stand-in WebView2 runtime and a stand-in core beside it, then
//       checks the window's client size, that a later start restores and focuses it, and that the
//       close button ends the shell and its core. Prints what it saw; exit code 0 when all held.
//   window_probe close-title <title> <seconds>
//       waits for a visible top-level window titled <title> and closes it (a message box too).

#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <windows.h>
// These build on windows.h.
#include <shellapi.h>
#include <tlhelp32.h>

namespace {

namespace fs = std::filesystem;
using tovra::platform::win::Handle;

// Polls done every 100 ms. It returns true as soon as done holds, and false only when a check
// after the deadline still finds it false, so done is checked at least once even with a zero
// limit.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Carries the search filters into the EnumWindows callback through its LPARAM, and the match back
// out. A pid of 0 and null class or title each mean "any".
struct Found {
    DWORD pid = 0;
    const wchar_t* cls = nullptr;
    const wchar_t* title = nullptr;
    HWND window = nullptr;
};

// Returns the first visible top-level window, in enumeration order, that matches every given
// filter, or null if none does. Class and title are compared exactly and case-sensitively, after
// truncation to 255 characters.
HWND find_window(DWORD pid, const wchar_t* cls, const wchar_t* title) {
    Found f{pid, cls, title, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Found*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            // One buffer serves both the class read and the title read, and each read overwrites
            // it.
            wchar_t text[256]{};
            if (f->cls) {
                GetClassNameW(w, text, 256);
                if (wcscmp(text, f->cls) != 0) {
                    return TRUE;
                }
            }
            if (f->title) {
                GetWindowTextW(w, text, 256);
                if (wcscmp(text, f->title) != 0) {
                    return TRUE;
                }
            }
            // Invisible windows are skipped even when class and title match, so a hidden window
            // with the same class does not count.
            if ((f->pid == 0 || owner == f->pid) && IsWindowVisible(w)) {
                f->window = w;
                // Returning FALSE stops the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.window;
}

// Returns the pid of the first process in the snapshot whose executable name equals name, ignoring
// case, or 0 if none does.
DWORD process_named(const wchar_t* name) {
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, name) == 0) {
            return entry.th32ProcessID;
        }
    }
    return 0;
}

Handle start(const fs::path& exe, PROCESS_INFORMATION& pi) {
    // Quoting keeps a path with spaces as argument 0. CreateProcessW may write into the command
    // buffer, which is why it gets the string's writable data.
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        exe.parent_path().c_str(), &si, &pi)) {
        return Handle();
    }
    // Only the process handle is waited on, so the thread handle is closed at once. pi still gives
    // the caller the pid.
    CloseHandle(pi.hThread);
    return Handle(pi.hProcess);
}

// Counts failed expectations across real_window. It is never reset, so each run of the probe
// counts only its own checks.
int failures = 0;
void expect(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok:    " : "FAILED:", what);
    // Flushed so that the script sees each line even if the probe is ended partway.
    std::fflush(stdout);
    failures += ok ? 0 : 1;
}

// The checks depend on each other's order: a first start, its window and size, the core, a
// minimise, a second start that hands over and restores the window, then the close. It returns 1
// at once if the shell or its window never appears, and otherwise 1 if any check failed.
int real_window(const fs::path& tovra, const fs::path& build) {
    // A folder of its own: the shell, and a stand-in core where the shell looks for its core.
    const fs::path run = build / "real-window-run";
    fs::create_directories(run / "appdata");
    // mingw's copy_file refuses an existing target even with overwrite_existing: a run after an
    // earlier one removes what that one left first.
    for (const auto& [from, to] :
         {std::pair{tovra, run / "tovra.exe"},
          std::pair{build / "stand_in_core.exe", run / "korun-server.exe"}}) {
        // Ignored because the target does not exist on a first run.
        std::error_code ignored;
        fs::remove(to, ignored);
        fs::copy_file(from, to);
    }
    // CreateProcessW gets a null environment, so tovra.exe inherits these variables from this
    // process.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                            (build / "stand-in-webview2").c_str());
    SetEnvironmentVariableW(L"FAKE_CORE_MODE", L"sleep");
    SetEnvironmentVariableW(L"APPDATA", (run / "appdata").c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", (run / "appdata").c_str());

    PROCESS_INFORMATION first_info{};
    Handle first = start(run / "tovra.exe", first_info);
    expect(bool(first), "tovra.exe started");
    if (!first) {
        return 1;
    }
    HWND window = nullptr;
    // The lambda stores the match in window, so it is still there after the wait.
    expect(wait_for(
               [&] {
                   return (window = find_window(first_info.dwProcessId, L"TovraMainWindow",
                                                nullptr)) != nullptr;
               },
               std::chrono::seconds(60)),
           "its window appeared");
    // Every later step needs the window, so the shell is ended rather than left running.
    if (!window) {
        TerminateProcess(first.get(), 1);
        return 1;
    }
    RECT client{};
    GetClientRect(window, &client);
    std::printf("client area %ldx%ld at %u dpi\n", client.right, client.bottom,
                GetDpiForWindow(window));
    // The expected size scales with the window's DPI. At 96 dpi it is 1280x780; at 144 dpi,
    // MulDiv(1280,144,96)=1920 and MulDiv(780,144,96)=1170.
    expect(client.right == MulDiv(1280, GetDpiForWindow(window), 96) &&
               client.bottom == MulDiv(780, GetDpiForWindow(window), 96),
           "client area is 1280x780");
    wchar_t title[64]{};
    GetWindowTextW(window, title, 64);
    expect(wcscmp(title, L"Tovra") == 0, "title is Tovra");
    DWORD core = 0;
    // Matched by executable name alone, not by parent, so any korun-server.exe running would
    // count.
    expect(wait_for([&] { return (core = process_named(L"korun-server.exe")) != 0; },
                    std::chrono::seconds(30)),
           "the core started");
    // SYNCHRONIZE is all that waiting needs. An empty handle, from a core that was not found or
    // not opened, lets the last check pass without waiting.
    Handle core_process(OpenProcess(SYNCHRONIZE, FALSE, core));

    // Minimising first is what lets the later check see that the second start restored the window.
    ShowWindow(window, SW_MINIMIZE);
    expect(wait_for([&] { return IsIconic(window) != FALSE; }, std::chrono::seconds(5)),
           "minimised");
    PROCESS_INFORMATION second_info{};
    Handle second = start(run / "tovra.exe", second_info);
    // Stays 99 unless the second start ended within 30 s and its code was read, so a failed or
    // hanging start fails the check.
    DWORD second_code = 99;
    if (second && WaitForSingleObject(second.get(), 30000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(second.get(), &second_code);
    }
    expect(second_code == 0, "a later start handed over and ended with 0");
    // The handle belongs to the first process's window, so a restore here means the first instance
    // acted on the hand-over.
    expect(wait_for([&] { return !IsIconic(window) && IsWindowVisible(window); },
                    std::chrono::seconds(10)),
           "the later start restored the window");
    expect(wait_for([&] { return GetForegroundWindow() == window; }, std::chrono::seconds(10)),
           "and brought it to the foreground");

    // The close button.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    // 99 is kept if the shell does not end within 30 s; it is then terminated so that it does not
    // outlive the probe.
    DWORD first_code = 99;
    if (WaitForSingleObject(first.get(), 30000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(first.get(), &first_code);
    } else {
        TerminateProcess(first.get(), 1);
    }
    expect(first_code == 0, "closing the window ended tovra.exe with 0");
    // The core must end within 10 s of the shell.
    expect(!core_process || WaitForSingleObject(core_process.get(), 10000) == WAIT_OBJECT_0,
           "and its core");
    return failures == 0 ? 0 : 1;
}

// Looks at windows of any process, posts WM_CLOSE and returns 0 without waiting for the window to
// go away.
int close_title(const std::wstring& title, int seconds) {
    HWND window = nullptr;
    if (!wait_for([&] { return (window = find_window(0, nullptr, title.c_str())) != nullptr; },
                  std::chrono::seconds(seconds))) {
        std::printf("no window titled %ls\n", title.c_str());
        return 1;
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

} // namespace

// Arguments are read as wide strings through CommandLineToArgvW. Anything but the two four-part
// forms prints the usage and returns 2, apart from the 1 of a failed check.
int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc == 4 && std::wstring(argv[1]) == L"real-window") {
        return real_window(argv[2], argv[3]);
    }
    if (argc == 4 && std::wstring(argv[1]) == L"close-title") {
        // _wtoi yields 0 for a non-numeric count, which leaves a single check for the window.
        return close_title(argv[2], _wtoi(argv[3]));
    }
    std::fprintf(stderr, "usage: window_probe real-window <tovra.exe> <build folder> | "
                         "close-title <title> <seconds>\n");
    return 2;
}
