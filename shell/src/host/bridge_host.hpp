#pragma once

#include "bridge/dispatcher.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::host {

// Where a bridge message came from, as the web view reports it.
struct MessageSource {
    std::string page_uri; // the sending page's address
    bool main_frame = false;
};

// The reply text, handed back to the web view as it is; called exactly once, on the UI thread.
using ReplyText = std::function<void(std::string)>;

// The window's end of the command bridge: reads a message, has the dispatcher check the caller
// and run the command, and encodes its outcome as the reply text. `text` is nothing when the page
// posted something other than a string.
class BridgeHost {
  public:
    BridgeHost(bridge::Dispatcher& dispatcher, std::string window_label)
        : dispatcher_(dispatcher), window_label_(std::move(window_label)) {}

    void receive(std::optional<std::string_view> text, const MessageSource& source,
                 ReplyText reply);

  private:
    bridge::Dispatcher& dispatcher_;
    std::string window_label_;
};

} // namespace tovra::host
