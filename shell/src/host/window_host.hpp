#pragma once

#include "bridge/dispatcher.hpp"
#include "platform/window.hpp"

#include <string>
#include <vector>

namespace tovra::host {

// Everything a platform window asks of the shell, for the window `label` showing `app_origins`:
// the app scheme's answers, the bridge (through `dispatcher`, which must outlive the window), the
// navigation rules and the page's scripts.
platform::WindowHost window_host(bridge::Dispatcher& dispatcher, const std::string& label,
                                 const std::vector<std::string>& app_origins);

} // namespace tovra::host
