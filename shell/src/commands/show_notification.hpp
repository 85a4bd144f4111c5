#pragma once

#include "platform/notifier.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovra::commands {

// Longer texts are refused rather than cut: the page already shortens what it shows, so a longer
// one is a fault worth seeing. The target and id are the page's own short keys.
inline constexpr std::size_t kMaxNotificationTitle = 300;
inline constexpr std::size_t kMaxNotificationBody = 1000;
inline constexpr std::size_t kMaxNotificationKey = 1000;

// The title and body as they go to the desktop's notification service. Bidirectional
// embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) are dropped from both: one
// left open would reverse the rest of the text, or the app's own words around it. The body is
// markup there (the freedesktop service reads <b>, <a href> and entities), so its markup
// characters are escaped; the title is plain text. Marks (U+200E, U+200F) stay.
struct DesktopTexts {
    std::string title;
    std::string body;
};
DesktopTexts desktop_texts(std::string_view title, std::string_view body);

using SendNotification =
    std::function<std::expected<void, std::string>(const platform::DesktopNotification&)>;

// `show_notification` with `id`, `title`, `body` and `target` (texts, checked by the bridge):
// hands one notification to the desktop. A click on it brings the window forward and gives the
// page the target back.
std::expected<void, std::string> show_notification(const SendNotification& send,
                                                   const nlohmann::json& args);

} // namespace tovra::commands
