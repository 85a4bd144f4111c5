#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

// The shell speaks UTF-8 everywhere; the Windows API speaks UTF-16. These are the only places
// where text crosses between the two.
namespace tovra::platform::win {

// UTF-8 to UTF-16; nothing when `text` is not valid UTF-8 (a path or argument must never be
// silently changed on its way to the system).
std::optional<std::wstring> widen(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate, which file names may hold, becomes U+FFFD.
std::string narrow(std::wstring_view text);

// A path from UTF-8 text. Needed because libstdc++ on Windows reads a plain std::string as one
// byte per character rather than as UTF-8. Invalid UTF-8 gives an empty path.
std::filesystem::path path_from_utf8(std::string_view text);

// The system's sentence for an error code, in UTF-8, without the trailing line break
// ("The system cannot find the file specified."); "error <n>" when the system has none.
std::string system_message(DWORD code);

// system_message(GetLastError()).
std::string last_error_message();

} // namespace tovra::platform::win
