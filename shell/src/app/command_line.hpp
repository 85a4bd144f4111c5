#pragma once

#include <span>
#include <string>

#include "app/folders.hpp"

namespace tovra::app {

// What a start of the shell is asked to do. The window is the default: every argument other than
// the two informational options is accepted and ignored (a second start hands them over unread).
enum class StartMode { run, print_version, print_help };

// The first of "--help" and "--version" decides; anything else runs the app.
StartMode start_mode(std::span<char* const> args);

std::string version_text();

// Usage, options and where this user's settings and data live.
std::string help_text(const Folders& folders);

} // namespace tovra::app
