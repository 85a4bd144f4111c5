#pragma once

#include <string>
#include <string_view>

namespace tovra::host {

// The page's half of the command bridge, injected at document start into the top frame of the
// app's own pages, the same on every platform: it defines window.__TOVRA__ and the link behaviour.
// invoke(cmd, args) hands the JSON text {"cmd":…,"args":{…}} over a private channel to the
// window's transport half, which posts it to the shell; the shell replies with the JSON text
// {"ok":<result>} or {"error":"<sentence>"}, and the promise resolves with the result or rejects
// with the sentence itself (a string, unchanged).
std::string_view page_script();

// The script that tells the page the user clicked one of its desktop notifications: the page
// receives a "tovra-notification" event whose detail is `target`, exactly as the page gave it.
std::string notification_click_script(std::string_view target);

} // namespace tovra::host
