/*
 * Assembles the platform window's callbacks from the host pieces. Scheme requests go through
 * answer_app_request into a platform response. Messages go to one BridgeHost, and navigations map
 * through navigation_for. The two scripts come from page_script. The BridgeHost is held by
 * shared_ptr, so every copy of the message callback shares it.
 */
#include "host/window_host.hpp"

#include "host/app_scheme.hpp"
#include "host/bridge_host.hpp"
#include "host/navigation.hpp"
#include "host/page_script.hpp"

#include <memory>

namespace tovra::host {

platform::WindowHost window_host(bridge::Dispatcher& dispatcher, const std::string& label,
                                 const std::vector<std::string>& app_origins) {
    auto bridge = std::make_shared<BridgeHost>(dispatcher, label);
    return {
        .serve =
            [](std::string_view uri) {
                // Every URI is judged against the embedded files alone; neither the label nor the
                // origins take part.
                auto a = answer_app_request(uri);
                return platform::SchemeResponse{
                    .status = a.status,
                    .reason = std::move(a.reason),
                    .content_type = std::move(a.content_type),
                    .headers = std::move(a.headers),
                    .body = std::move(a.body),
                };
            },
        .message =
            [bridge](std::optional<std::string_view> text, std::string_view page_uri,
                     bool main_frame, std::function<void(std::string)> reply) {
                bridge->receive(text, {.page_uri = std::string(page_uri), .main_frame = main_frame},
                                std::move(reply));
            },
        .navigate =
            [app_origins](std::string_view target) {
                // Refuse, and any value not listed, reaches the final return.
                switch (navigation_for(app_origins, target)) {
                case Navigation::show:
                    return platform::NavigationVerdict::show;
                case Navigation::download:
                    return platform::NavigationVerdict::download;
                case Navigation::refuse:
                    break;
                }
                return platform::NavigationVerdict::refuse;
            },
        .page_script = std::string(page_script()),
        .notification_click_script = notification_click_script,
    };
}

} // namespace tovra::host
