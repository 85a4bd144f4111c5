#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tovra::host {

enum class Navigation {
    show,     // the app's own page (or about:blank)
    download, // the app's own data handed to a download (a blob: of the app), saved not shown
    refuse,   // anything else: the view never leaves the app
};

// What the main frame may do with a navigation to `target`; `app_origins` are the origins whose
// pages the window shows. Links to the outside go through the opener, never through the view, and
// new windows are never opened.
Navigation navigation_for(std::span<const std::string> app_origins, std::string_view target);

// True when `uri` is the origin itself or lies under it ("origin/…").
bool under_origin(std::string_view origin, std::string_view uri);

} // namespace tovra::host
