// A stand-in for the shell in the Windows job tests: starts the stand-in core beside it inside a
// kill-on-close job, writes the core's process id to a file, then waits until it is ended.
//
//   stand_in_shell <pid file> [--release]
//
// With --release it waits for the core to exit on its own and lets go of it, keeping the job.
// The core's mode and records come from this process's environment (FAKE_CORE_*).

#include "platform/windows/job.hpp"
#include "platform/windows/wide.hpp"

#include <string>
#include <vector>

#include <windows.h>
// Builds on windows.h.
#include <shellapi.h>

using namespace tovra::platform;

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 2) {
        return 2;
    }
    const std::wstring pid_file = argv[1];
    const bool release = argc > 2 && std::wstring_view(argv[2]) == L"--release";
    LocalFree(argv);

    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    LaunchSpec spec;
    spec.program = std::filesystem::path(std::wstring(self, n)).parent_path() / "stand_in_core.exe";
    spec.args = {"--port", "1"};
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
        spec.env.push_back(win::narrow(e));
    }
    FreeEnvironmentStringsW(block);

    auto core = win::JobProcess::launch(spec);
    if (!core) {
        return 3;
    }
    if (release) {
        while (!core->exit_code()) {
            Sleep(20);
        }
        std::move(*core).release();
    }
    const std::string text = std::to_string(core->pid()) + "\n";
    win::Handle f(CreateFileW(pid_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    f.reset();
    Sleep(INFINITE);
}
