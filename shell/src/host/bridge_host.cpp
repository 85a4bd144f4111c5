/*
 * Turns a web view message into a dispatcher call and encodes the outcome as reply text.
 */
#include "host/bridge_host.hpp"

#include "bridge/message.hpp"

namespace tovra::host {

void BridgeHost::receive(std::optional<std::string_view> text, const MessageSource& source,
                         ReplyText reply) {
    // A non-string post or an unparsable call is answered at once with an encoded error, and the
    // dispatcher is never reached.
    if (!text) {
        reply(bridge::encode_outcome(std::unexpected(std::string(bridge::kUnreadableCall))));
        return;
    }
    auto call = bridge::parse_call(*text);
    if (!call) {
        reply(bridge::encode_outcome(std::unexpected(call.error())));
        return;
    }
    const bridge::Caller caller{
        .window_label = window_label_,
        .page_uri = source.page_uri,
        .main_frame = source.main_frame,
    };
    // The reply is moved into the completion and runs when the dispatcher reports the outcome.
    dispatcher_.dispatch(caller, call->command, call->args,
                         [reply = std::move(reply)](bridge::Outcome outcome) {
                             reply(bridge::encode_outcome(outcome));
                         });
}

} // namespace tovra::host
