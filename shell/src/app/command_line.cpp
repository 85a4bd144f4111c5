/*
 * Decides from the arguments whether a start opens the window or prints one of two texts, and
 * builds those texts. start_mode scans the arguments in order, while version_text and help_text
 * only format the constants of identity.hpp and the folders they are given.
 */
#include "app/command_line.hpp"

#include <string_view>

#include "app/identity.hpp"

namespace tovra::app {

StartMode start_mode(std::span<char* const> args) {
    for (const char* arg : args) {
        // A null entry reads as empty, so it can never match an option.
        const std::string_view a = arg ? arg : "";
        if (a == "--help") {
            return StartMode::print_help;
        }
        if (a == "--version") {
            return StartMode::print_version;
        }
    }
    return StartMode::run;
}

std::string version_text() {
    return std::string(kProductName) + " " + std::string(kVersion) + "\n";
}

namespace {
// Help still prints when the home folder is unknown, naming that instead of a path.
std::string folder_or_unknown(const std::optional<std::filesystem::path>& p) {
    return p ? p->string() : std::string("(unknown: no home folder)");
}
} // namespace

std::string help_text(const Folders& folders) {
    std::string t;
    t += "Usage: tovra [--help | --version]\n\n";
    t += std::string(kDescription) + "\n\n";
    t += "Opens the Tovra window and starts the Tovra core it shows. Starting Tovra again while it\n";
    t += "runs brings the open window forward.\n\n";
    t += "Options:\n";
    t += "  --help     show this help and exit\n";
    t += "  --version  show the version and exit\n\n";
    t += "Settings:                  " + folder_or_unknown(folders.config) + "\n";
    t += "Data and the core's log:   " + folder_or_unknown(folders.local_data) + "\n";
    return t;
}

} // namespace tovra::app
