#include "platform/windows/gui_program.hpp"

#include "platform/windows/wide.hpp"

#include <cstdio>
#include <string>

#include <windows.h>

namespace tovra::platform::win {

namespace {

bool has_stream(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

} // namespace

void attach_parent_console() {
    // Streams handed over by whoever started us (a pipe, a file) stay as they are.
    if (has_stream(STD_OUTPUT_HANDLE) && has_stream(STD_ERROR_HANDLE)) {
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    if (!has_stream(STD_OUTPUT_HANDLE) || _fileno(stdout) < 0) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!has_stream(STD_ERROR_HANDLE) || _fileno(stderr) < 0) {
        std::freopen("CONOUT$", "w", stderr);
    }
}

bool has_visible_desktop() {
    // A service's or a scheduled task's window station has no visible desktop.
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) ||
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        return false;
    }
    // Without a display driver (Wine started without an X display) the desktop has no monitor.
    return GetSystemMetrics(SM_CMONITORS) > 0 && GetDesktopWindow() != nullptr;
}

void show_fatal_message(std::string_view title, std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    if (!has_visible_desktop()) {
        return;
    }
    const std::wstring wide_title = widen(title).value_or(L"Tovra");
    const std::wstring wide_text = widen(text).value_or(std::wstring());
    MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace tovra::platform::win
