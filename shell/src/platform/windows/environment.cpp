#include "platform/environment.hpp"

#include "platform/windows/wide.hpp"

#include <cwchar>

namespace tovra::platform {

std::vector<std::string> process_environment() {
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) {
        return entries;
    }
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
        const std::wstring_view entry(e);
        std::string text = win::narrow(entry);
        // An entry that is not valid UTF-16 would reach the core changed; it is left out instead.
        if (const auto back = win::widen(text); back && *back == entry) {
            entries.push_back(std::move(text));
        }
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

bool same_variable_name(std::string_view a, std::string_view b) {
    const auto wa = win::widen(a);
    const auto wb = win::widen(b);
    if (!wa || !wb) {
        return a == b;
    }
    // The system's own rule for names: ordinal, case folded by its upper-case table.
    return CompareStringOrdinal(wa->data(), static_cast<int>(wa->size()), wb->data(),
                                static_cast<int>(wb->size()), TRUE) == CSTR_EQUAL;
}

} // namespace tovra::platform
