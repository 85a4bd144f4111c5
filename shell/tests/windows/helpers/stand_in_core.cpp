// A stand-in for the Tovra core in the Windows process tests.
//
//   stand_in_core --port <port>      serve the health check as FAKE_CORE_MODE says
//   stand_in_core --sleep            wait until ended
//   stand_in_core --orphan <file>    start a sleeper, write its pid to <file>, exit at once
//
// FAKE_CORE_RECORD   file to write its arguments, folders, console, job and environment to
// FAKE_CORE_MODE     healthy (default) | keep_open | unavailable | exit:<code> (decimal or 0x…)
//                    | sleep (wait until ended, serving nothing)
// FAKE_CORE_CHILDREN file to write "<child> <grandchild>": a sleeping child, and a sleeping
//                    grandchild whose parent has already exited, so no parent links it to us

#include "platform/folders.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <winsock2.h>
// winsock2.h must come before windows.h; the rest builds on both.
#include <windows.h>
#include <shellapi.h>

using tovra::platform::win::Handle;
using tovra::platform::win::narrow;
using tovra::platform::win::widen;

namespace {

std::vector<std::string> arguments() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(narrow(argv[i]));
    }
    LocalFree(argv);
    return args;
}

std::string env(const char* name) {
    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(widen(name)->c_str(), value, 4096);
    return n > 0 && n < 4096 ? narrow(std::wstring_view(value, n)) : std::string();
}

void write_file(const std::string& path, const std::string& text) {
    Handle f(CreateFileW(widen(path)->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void record(const std::vector<std::string>& args, const std::string& path) {
    std::string out;
    for (const auto& a : args) {
        out += "arg=" + a + "\n";
    }
    wchar_t cwd[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    out += "cwd=" + narrow(std::wstring_view(cwd, n)) + "\n";
    const auto exe_dir = tovra::platform::executable_dir();
    out += "exe_dir=" + (exe_dir ? narrow(exe_dir->wstring()) : std::string()) + "\n";
    out += std::string("console=") + (GetConsoleWindow() ? "window" : "none") + "\n";
    BOOL in_job = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
    out += std::string("in_job=") + (in_job ? "yes" : "no") + "\n";
    out += "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
        out += "env=" + narrow(e) + "\n";
    }
    FreeEnvironmentStringsW(block);
    write_file(path, out);
}

// Starts this program again with `args`; its process.
Handle start_self(const std::wstring& args, DWORD* pid) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi)) {
        return Handle();
    }
    CloseHandle(pi.hThread);
    *pid = pi.dwProcessId;
    return Handle(pi.hProcess);
}

void start_children(const std::string& path) {
    DWORD child = 0, parent = 0;
    Handle sleeper = start_self(L"--sleep", &child);
    const std::string orphan_file = path + ".orphan";
    Handle orphan_parent = start_self(L"--orphan \"" + *widen(orphan_file) + L"\"", &parent);
    WaitForSingleObject(orphan_parent.get(), 10'000);
    std::string grandchild;
    if (FILE* f = _wfopen(widen(orphan_file)->c_str(), L"rb")) {
        char buf[32] = {};
        std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        grandchild = buf;
    }
    write_file(path, std::to_string(child) + " " + grandchild + "\n");
}

unsigned long parse_code(const std::string& text) {
    return std::strtoul(text.c_str(), nullptr, 0);
}

int serve(int port, const std::string& mode) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 16) != 0) {
        std::fprintf(stderr, "stand_in_core: cannot listen on %d\n", port);
        return 3;
    }
    std::vector<SOCKET> kept;
    for (;;) {
        const SOCKET conn = accept(listener, nullptr, nullptr);
        if (conn == INVALID_SOCKET) {
            continue;
        }
        char buf[256];
        recv(conn, buf, sizeof buf, 0);
        const char* answer = mode == "unavailable"
                                 ? "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"
                                 : "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}";
        send(conn, answer, static_cast<int>(std::strlen(answer)), 0);
        if (mode == "keep_open") {
            kept.push_back(conn); // never closed: the shell must stop reading on its own
            continue;
        }
        closesocket(conn);
    }
}

} // namespace

int main() {
    const auto args = arguments();
    if (args.size() >= 2 && args[1] == "--sleep") {
        Sleep(INFINITE);
    }
    if (args.size() >= 3 && args[1] == "--orphan") {
        DWORD pid = 0;
        Handle sleeper = start_self(L"--sleep", &pid);
        write_file(args[2], std::to_string(pid));
        return 0;
    }

    int port = 0;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--port") {
            port = std::atoi(args[i + 1].c_str());
        }
    }
    if (const auto path = env("FAKE_CORE_RECORD"); !path.empty()) {
        record(args, path);
    }
    if (const auto path = env("FAKE_CORE_CHILDREN"); !path.empty()) {
        start_children(path);
    }
    const std::string mode = env("FAKE_CORE_MODE");
    if (mode.starts_with("exit:")) {
        ExitProcess(static_cast<UINT>(parse_code(mode.substr(5))));
    }
    if (mode == "sleep") {
        Sleep(INFINITE);
    }
    return serve(port, mode);
}
