#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovra::platform {

// This process's environment as "NAME=value" entries in UTF-8, in the system's order.
std::vector<std::string> process_environment();

// Whether two names denote the same variable: byte for byte on Linux; ignoring case on Windows,
// where "Path" and "PATH" are one variable.
bool same_variable_name(std::string_view a, std::string_view b);

} // namespace tovra::platform
