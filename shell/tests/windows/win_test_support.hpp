#pragma once

// Helpers shared by the Windows tests, beside those of every platform.

#include "../test_support.hpp"

#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include <windows.h>

namespace tovra::test {

// A folder beside the test program holding the helper programs.
inline std::filesystem::path helper(const char* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(std::wstring(self, n)).parent_path() / (std::string(name) + ".exe");
}

// A handle that can wait for the process with this id; taken while it surely runs, because ids
// are reused as soon as a process has ended.
inline platform::win::Handle watch_process(std::uint32_t pid) {
    return platform::win::Handle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                             FALSE, pid));
}

// True once the process has ended, waiting at most `limit`.
inline bool ends_within(const platform::win::Handle& process, std::chrono::milliseconds limit) {
    return WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}
inline bool running(const platform::win::Handle& process) {
    return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Wine reports its version through an export of its ntdll; Windows has none.
inline bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Sets an environment variable for this process and what it starts, from UTF-8.
inline void set_env(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(platform::win::widen(name).value().c_str(),
                            platform::win::widen(value).value().c_str());
}
inline void unset_env(const std::string& name) {
    SetEnvironmentVariableW(platform::win::widen(name).value().c_str(), nullptr);
}

} // namespace tovra::test

namespace tovra::test {

// Runs `program` with a command line of its own quoting and waits up to `limit`; its exit code,
// or -1 when it could not start or did not end in time.
inline long run_program(const std::filesystem::path& program, const std::wstring& args,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::wstring command = L"\"" + program.wstring() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        return -1;
    }
    platform::win::Handle process(pi.hProcess), thread(pi.hThread);
    if (!ends_within(process, limit)) {
        TerminateProcess(process.get(), 1);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return static_cast<long>(code);
}

// Starts `program` with a command line of its own quoting; its process, or none.
inline platform::win::Handle start_program(const std::filesystem::path& program,
                                           const std::wstring& args) {
    std::wstring command = L"\"" + program.wstring() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        return {};
    }
    CloseHandle(pi.hThread);
    return platform::win::Handle(pi.hProcess);
}

// The value of "key=value" lines of a stand-in's record.
inline std::string record_value(const std::string& record, const std::string& key) {
    const std::string prefix = key + "=";
    std::size_t at = record.starts_with(prefix) ? 0 : record.find("\n" + prefix);
    if (at == std::string::npos) {
        return {};
    }
    at += at == 0 ? prefix.size() : prefix.size() + 1;
    return record.substr(at, record.find('\n', at) - at);
}

} // namespace tovra::test
