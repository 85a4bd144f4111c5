// A start of the app in the Windows single-instance tests, through the shell's single-instance
// interface.
//
//   stand_in_instance <name> <record file> [arguments to hand over…]
//
// The first instance writes "role=first" to the record, then appends every hand-over it takes
// ("cwd=…", "arg=…", "end") and runs until ended. A later start exits with 0 when it handed over,
// 4 when the first did not answer, 5 when it ran standalone.

#include "platform/single_instance.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

#include <string>
#include <vector>

#include <windows.h>

using namespace tovra::platform;

namespace {

void append(const std::wstring& file, const std::string& text) {
    win::Handle f(CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // The hand-over is this start's own, less the two arguments of the test.
    Handover mine = Handover::of_this_start(argc, argv);
    if (mine.args.size() < 2) {
        return 2;
    }
    const std::string name = mine.args[0];
    const std::wstring record = win::widen(mine.args[1]).value_or(L"");
    mine.args.erase(mine.args.begin(), mine.args.begin() + 2);

    auto instance = SingleInstance::acquire(name, mine, std::nullopt, std::chrono::seconds(10));
    switch (instance->role()) {
    case SingleInstance::Role::handed_over:
        return 0;
    case SingleInstance::Role::not_answering:
        return 4;
    case SingleInstance::Role::standalone:
        return 5;
    case SingleInstance::Role::first:
        break;
    }
    const auto listening = instance->listen([&](Handover h) {
        std::string text = "cwd=" + h.cwd + "\n";
        for (const auto& a : h.args) {
            text += "arg=" + a + "\n";
        }
        append(record, text + "end\n");
    });
    append(record, "role=first\n");
    Sleep(INFINITE);
}
