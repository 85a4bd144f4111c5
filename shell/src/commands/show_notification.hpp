#pragma once

#include "platform/notifier.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace tovra::commands {

// Longer texts are refused rather than cut: the page already shortens what it shows, so a longer
// one is a fault worth seeing. The target and id are the page's own short keys.
inline constexpr std::size_t kMaxNotificationTitle = 300;
inline constexpr std::size_t kMaxNotificationBody = 1000;
inline constexpr std::size_t kMaxNotificationKey = 1000;

using SendNotification =
    std::function<std::expected<void, std::string>(const platform::DesktopNotification&)>;

// `show_notification` with `id`, `title`, `body` and `target` (texts, checked by the bridge):
// hands one notification to the desktop. A click on it brings the window forward and gives the
// page the target back.
std::expected<void, std::string> show_notification(const SendNotification& send,
                                                   const nlohmann::json& args);

} // namespace tovra::commands
