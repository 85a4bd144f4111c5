#pragma once

#include <string_view>

namespace tovra::platform::win {

// tovra.exe is a GUI program, which Windows starts without standard streams when no one
// redirects them. Started from a console, it writes --help, --version and its errors there.
void attach_parent_console();

// An error that ends the shell before its window exists: written to the standard error and,
// when the program runs on a desktop the user sees, shown in a message box titled `title`.
// Returns once the box is closed.
void show_fatal_message(std::string_view title, std::string_view text);

// Whether this process runs on a desktop a user sees (not a service's or a test run's).
bool has_visible_desktop();

} // namespace tovra::platform::win
