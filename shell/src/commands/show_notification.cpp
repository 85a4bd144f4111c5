#include "commands/show_notification.hpp"

#include <string_view>

namespace tovra::commands {

namespace {

std::expected<void, std::string> refused(std::string_view why) {
    return std::unexpected("Tovra cannot show this notification: " + std::string(why));
}

// Code points, not bytes: the limits are about what the user reads. The bridge hands over
// valid UTF-8 only (the JSON parser refuses anything else).
std::size_t length_of(const std::string& text) {
    std::size_t n = 0;
    for (const unsigned char c : text) {
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

std::expected<void, std::string> show_notification(const SendNotification& send,
                                                   const nlohmann::json& args) {
    platform::DesktopNotification n{
        .id = args.at("id").get<std::string>(),
        .title = args.at("title").get<std::string>(),
        .body = args.at("body").get<std::string>(),
        .target = args.at("target").get<std::string>(),
    };
    if (blank(n.title)) {
        return refused("its title is empty.");
    }
    if (blank(n.id)) {
        return refused("its id is empty.");
    }
    if (length_of(n.title) > kMaxNotificationTitle) {
        return refused("its title is longer than " + std::to_string(kMaxNotificationTitle) +
                       " characters.");
    }
    if (length_of(n.body) > kMaxNotificationBody) {
        return refused("its text is longer than " + std::to_string(kMaxNotificationBody) +
                       " characters.");
    }
    if (length_of(n.id) > kMaxNotificationKey || length_of(n.target) > kMaxNotificationKey) {
        return refused("its id or target is longer than " + std::to_string(kMaxNotificationKey) +
                       " characters.");
    }
    if (!send) {
        return std::unexpected(std::string("Tovra cannot show desktop notifications here."));
    }
    return send(n);
}

} // namespace tovra::commands
