#pragma once

#include <string>
#include <string_view>

namespace tovra::platform::win {

// A path without the "\\?\" prefix when the rest is still a valid plain path: "\\?\C:\x" becomes
// "C:\x" and "\\?\UNC\server\share\x" becomes "\\server\share\x". The prefix stays when dropping
// it would change what the path names or make it unusable: the path is too long for the plain
// form, or a part ends in a dot or a space, is a device name (CON, NUL, COM1, …) or holds a
// character plain paths reject.
std::wstring plain_path(std::wstring_view path);

} // namespace tovra::platform::win
