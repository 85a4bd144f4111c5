/*
 * Lists environ as it stands and compares variable names byte for byte.
 */
#include "platform/environment.hpp"

#include <unistd.h>

namespace tovra::platform {

std::vector<std::string> process_environment() {
    std::vector<std::string> entries;
    // Stops at environ's terminating null; a null environ gives an empty list.
    for (char** e = environ; e && *e; ++e) {
        entries.emplace_back(*e);
    }
    return entries;
}

bool same_variable_name(std::string_view a, std::string_view b) {
    return a == b;
}

} // namespace tovra::platform
