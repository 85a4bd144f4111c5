// A start of the app in the Windows single-instance tests.
//
//   stand_in_instance <name> <record file> [arguments to hand over…]
//
// The first instance writes "role=first" to the record, then appends every hand-over it takes
// ("cwd=…", "arg=…", "end") and runs until ended. A later start exits with 0 when it handed over,
// 4 when the first did not answer, 5 when it ran standalone.

#include "platform/windows/instance.hpp"
#include "platform/windows/wide.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>
// Builds on windows.h.
#include <shellapi.h>

using namespace tovra::platform;

namespace {

void append(const std::wstring& file, const std::string& text) {
    win::Handle f(CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3) {
        return 2;
    }
    const std::string name = win::narrow(argv[1]);
    const std::wstring record = argv[2];
    Handover mine;
    for (int i = 3; i < argc; ++i) {
        mine.args.push_back(win::narrow(argv[i]));
    }
    LocalFree(argv);
    wchar_t cwd[MAX_PATH];
    mine.cwd = win::narrow(std::wstring_view(cwd, GetCurrentDirectoryW(MAX_PATH, cwd)));

    auto instance = win::Instance::acquire(name, mine, std::chrono::seconds(10));
    switch (instance->role()) {
    case win::Instance::Role::handed_over:
        return 0;
    case win::Instance::Role::not_answering:
        return 4;
    case win::Instance::Role::standalone:
        return 5;
    case win::Instance::Role::first:
        break;
    }
    instance->listen([&](Handover h) {
        std::string text = "cwd=" + h.cwd + "\n";
        for (const auto& a : h.args) {
            text += "arg=" + a + "\n";
        }
        append(record, text + "end\n");
    });
    append(record, "role=first\n");
    Sleep(INFINITE);
}
