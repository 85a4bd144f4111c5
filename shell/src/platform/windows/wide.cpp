/*
 * Converts text between the shell's UTF-8 and the UTF-16 that the Windows API takes, and turns
 * system error codes into UTF-8 sentences. Both conversions call the system twice: once with no
 * buffer to learn the length, then again to fill a string of that length.
 */
#include "platform/windows/wide.hpp"

#include "platform/windows/handle.hpp"

namespace tovra::platform::win {

std::optional<std::wstring> widen(std::string_view text) {
    // Empty input returns early because the system reports a zero-length conversion as a failure,
    // which would otherwise read as invalid UTF-8.
    if (text.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    // With MB_ERR_INVALID_CHARS, a malformed byte makes the call return 0, so bad input becomes
    // nullopt rather than replacement characters.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) {
        return std::nullopt;
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    auto wide = widen(text);
    return wide ? std::filesystem::path(std::move(*wide)) : std::filesystem::path();
}

std::string system_message(DWORD code) {
    LocalPtr<wchar_t> buffer;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(buffer.out()), 0,
                                   nullptr);
    // When FormatMessageW fails, the buffer stays empty, so the view is empty and the result falls
    // through to "error <n>".
    std::wstring_view text(buffer.get(), buffer ? n : 0);
    // System sentences end in "\r\n" and sometimes a space; "…specified.\r\n" is trimmed to
    // "…specified.".
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    return text.empty() ? "error " + std::to_string(code) : narrow(text);
}

std::string last_error_message() {
    return system_message(GetLastError());
}

} // namespace tovra::platform::win
