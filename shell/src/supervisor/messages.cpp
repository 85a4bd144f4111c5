#include "supervisor/messages.hpp"

#include <cstdio>

namespace tovra::supervisor {

std::string format_exit_status(unsigned code) {
    char buf[32];
    // Codes with the top bit set read as status values (0xc0000005), the rest as numbers.
    std::snprintf(buf, sizeof buf, (code & 0x8000'0000U) ? "exit code: 0x%x" : "exit code: %u",
                  code);
    return buf;
}

std::string exited_during_startup(unsigned code) {
    return "The Tovra core exited during startup (" + format_exit_status(code) +
           "). See the server log in Tovra's data folder.";
}

} // namespace tovra::supervisor
