/*
 * Validates a notification request from the page and shapes its texts for the desktop.
 * show_notification reads four strings and refuses blank or over-long ones, using code-point
 * counts. It then strips bidirectional controls from the title and body, escapes markup in the
 * body only, and hands the result to the sender.
 */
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
        // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (C3 A9)
        // counts as one.
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

// U+202A-U+202E and U+2066-U+2069: three bytes each in UTF-8, E2 80 AA-AE and E2 81 A6-A9.
bool bidi_control_at(std::string_view text, std::size_t i) {
    // Needs three bytes starting at i; a trailing E2 with fewer bytes after it is copied
    // unchanged.
    if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xE2) {
        return false;
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const auto third = static_cast<unsigned char>(text[i + 2]);
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) ||
           (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

std::string shaped(std::string_view text, bool markup) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (bidi_control_at(text, i)) {
            // Skips the two continuation bytes of the dropped control along with the E2 at i.
            i += 2;
            continue;
        }
        const char c = text[i];
        if (!markup) {
            out += c;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

bool blank(const std::string& text) {
    // Only space, tab, CR and LF count as blank; other white space, such as a no-break space, does
    // not.
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

DesktopTexts desktop_texts(std::string_view title, std::string_view body) {
    return {.title = shaped(title, false), .body = shaped(body, true)};
}

std::expected<void, std::string> show_notification(const SendNotification& send,
                                                   const nlohmann::json& args) {
    // at() and get() throw on a missing or non-string field, so the bridge's checks must come
    // first.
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
    // Field checks run before the sender check, so a malformed request gets its own reason even
    // where notifications are unavailable.
    if (!send) {
        return std::unexpected(std::string("Tovra cannot show desktop notifications here."));
    }
    // Limits are about what the page sent; the shaped texts are what the desktop gets.
    auto texts = desktop_texts(n.title, n.body);
    n.title = std::move(texts.title);
    n.body = std::move(texts.body);
    // Checked again because a title made only of bidi controls passes the first check but shapes
    // to an empty string.
    if (blank(n.title)) {
        return refused("its title is empty.");
    }
    return send(n);
}

} // namespace tovra::commands
