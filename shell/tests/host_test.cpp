// What every window shares, whatever web view draws it: the app scheme's answers, the bridge's
// message handling, the navigation rules and the page's scripts.

#include "app/identity.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/message.hpp"
#include "host/app_scheme.hpp"
#include "host/bridge_host.hpp"
#include "host/navigation.hpp"
#include "host/page_script.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

using namespace tovra;

namespace {

// Expects a path only for the exact host "localhost" with no port and no user part; query and
// fragment are dropped, and an empty path becomes "/".
TEST(AppScheme, OnlyTheAppsOwnOriginHasPaths) {
    struct Case {
        const char* uri;
        std::optional<std::string_view> path;
    };
    const Case cases[] = {
        {"tovra://localhost", "/"},
        {"tovra://localhost/", "/"},
        {"tovra://localhost/index.html?x=1#/chat", "/index.html"},
        {"tovra://localhost?x=1", "/"},
        {"tovra://localhost/assets/a.js#frag", "/assets/a.js"},
        {"tovra://localhost.evil/index.html", std::nullopt},
        {"tovra://localhost:8080/index.html", std::nullopt},
        {"tovra://user@localhost/index.html", std::nullopt},
        {"http://localhost/index.html", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::app_path(c.uri), c.path) << c.uri;
    }
}

// Linear search over the answer's headers that returns the first value whose name matches exactly,
// case included.
std::optional<std::string> header(const host::SchemeAnswer& a, std::string_view name) {
    for (const auto& [n, v] : a.headers) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

TEST(AppScheme, AnswersCarryTheirHeadersAndUnknownPathsAClear404) {
    const auto index = host::answer_app_request("tovra://localhost/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.reason, "OK");
    EXPECT_EQ(header(index, "Content-Type"), "text/html; charset=utf-8");
    // Checks only that the policy header is present, not what it says.
    EXPECT_TRUE(header(index, "Content-Security-Policy"));
    EXPECT_NE(index.body.find("<html"), std::string::npos);

    // A script: its own type, no document policy.
    const auto files = assets::embedded_files();
    // Takes the first embedded script, so the test does not depend on any one asset's name; the
    // ASSERT stops the test if there is none.
    const auto script = std::ranges::find_if(
        files, [](const assets::EmbeddedFile& f) { return f.path.ends_with(".js"); });
    ASSERT_NE(script, files.end());
    // The "?v=1" query must be ignored when the path is resolved. Comparing body size with the
    // embedded size shows the whole file is served.
    const auto js =
        host::answer_app_request(std::string(app::kAppOrigin) + std::string(script->path) + "?v=1");
    EXPECT_EQ(js.status, 200);
    EXPECT_EQ(js.body.size(), script->size);
    EXPECT_FALSE(header(js, "Content-Security-Policy"));

    // An unknown path and foreign hosts or ports must all get the same plain-text 404.
    for (const char* uri : {"tovra://localhost/missing.js", "tovra://localhost.evil/index.html",
                            "tovra://localhost:1/index.html"}) {
        const auto missing = host::answer_app_request(uri);
        EXPECT_EQ(missing.status, 404) << uri;
        EXPECT_EQ(missing.reason, "Not Found");
        EXPECT_EQ(header(missing, "Content-Type"), "text/plain; charset=utf-8");
        EXPECT_FALSE(header(missing, "Content-Security-Policy"));
    }
}

TEST(Navigation, TheViewNeverLeavesTheApp) {
    const std::vector<std::string> origins{std::string(app::kAppOrigin)};
    using enum host::Navigation;
    struct Case {
        const char* target;
        host::Navigation verdict;
    };
    // Only the app's own origin and about:blank are shown. A blob URL is downloaded only when its
    // inner origin is the app's, and everything else is refused, including the empty string.
    const Case cases[] = {
        {"tovra://localhost/index.html#/audit", show},
        {"tovra://localhost", show},
        {"about:blank", show},
        {"blob:tovra://localhost/5b7c-11", download},
        {"blob:https://example.com/5b7c", refuse},
        {"tovra://localhost.evil/", refuse},
        {"https://example.com/", refuse},
        {"http://127.0.0.1:4000/", refuse},
        {"javascript:alert(1)", refuse},
        {"", refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::navigation_for(origins, c.target), c.verdict) << c.target;
    }
    // A second origin (the development server) is shown only when listed.
    EXPECT_EQ(host::navigation_for(origins, "http://localhost:1420/"), refuse);
    const std::vector<std::string> dev{std::string(app::kAppOrigin), "http://localhost:1420"};
    EXPECT_EQ(host::navigation_for(dev, "http://localhost:1420/"), show);
}

// Records what reaches the dispatcher and answers with a fixed outcome.
class RecordingDispatcher final : public bridge::Dispatcher {
  public:
    // dispatch calls the reply synchronously, so the test sees the reply text before receive
    // returns.
    explicit RecordingDispatcher(bridge::Outcome outcome) : outcome_(std::move(outcome)) {}
    void dispatch(const bridge::Caller& caller, std::string_view command,
                  const nlohmann::json& args, bridge::Reply reply) override {
        callers.push_back(caller);
        commands.emplace_back(command);
        arguments.push_back(args);
        reply(outcome_);
    }
    // Parallel lists with one entry per dispatched call, read directly by the tests.
    std::vector<bridge::Caller> callers;
    std::vector<std::string> commands;
    std::vector<nlohmann::json> arguments;

  private:
    bridge::Outcome outcome_;
};

TEST(BridgeHost, MessagesBecomeCallsAndOutcomesBecomeReplyTexts) {
    struct Case {
        const char* name;
        std::optional<std::string_view> text;
        bridge::Outcome outcome;
        bool reaches_dispatcher;
        nlohmann::json reply;
    };
    // A value outcome is expected to come back as {"ok": value} and an error string as {"error":
    // text}. Text that is missing, is not JSON or has no "cmd" never reaches the dispatcher and
    // gets kUnreadableCall instead.
    const Case cases[] = {
        {"a call and its result", R"({"cmd":"telemetry","args":{"x":1}})",
         nlohmann::ordered_json{{"enabled", true}}, true,
         nlohmann::json{{"ok", {{"enabled", true}}}}},
        {"a refused call", R"({"cmd":"telemetry"})", std::unexpected(std::string("No.")), true,
         nlohmann::json{{"error", "No."}}},
        {"not text", std::nullopt, nullptr, false,
         nlohmann::json{{"error", std::string(bridge::kUnreadableCall)}}},
        {"not JSON", "{cmd:", nullptr, false,
         nlohmann::json{{"error", std::string(bridge::kUnreadableCall)}}},
        {"no command", R"({"args":{}})", nullptr, false,
         nlohmann::json{{"error", std::string(bridge::kUnreadableCall)}}},
    };
    for (const auto& c : cases) {
        RecordingDispatcher dispatcher(c.outcome);
        host::BridgeHost bridge(dispatcher, "main");
        std::vector<std::string> replies;
        bridge.receive(c.text, {.page_uri = "tovra://localhost/index.html", .main_frame = true},
                       [&](std::string text) { replies.push_back(std::move(text)); });
        // Every case, even one refused before dispatch, must produce exactly one reply.
        ASSERT_EQ(replies.size(), 1u) << c.name;
        EXPECT_EQ(nlohmann::json::parse(replies[0]), c.reply) << c.name;
        ASSERT_EQ(dispatcher.callers.size(), c.reaches_dispatcher ? 1u : 0u) << c.name;
        if (c.reaches_dispatcher) {
            EXPECT_EQ(dispatcher.callers[0].window_label, "main");
            EXPECT_EQ(dispatcher.callers[0].page_uri, "tovra://localhost/index.html");
            EXPECT_TRUE(dispatcher.callers[0].main_frame);
            EXPECT_EQ(dispatcher.commands[0], "telemetry");
        }
    }
}

// BridgeHost itself does not filter by page or frame. A call from a foreign page in a subframe
// still reaches the dispatcher with those facts, so the dispatcher can decide.
TEST(BridgeHost, TheSendersFrameAndPageReachTheCallerCheck) {
    RecordingDispatcher dispatcher(nullptr);
    host::BridgeHost bridge(dispatcher, "main");
    bridge.receive(R"({"cmd":"telemetry"})",
                   {.page_uri = "https://example.com/", .main_frame = false}, [](std::string) {});
    ASSERT_EQ(dispatcher.callers.size(), 1u);
    EXPECT_EQ(dispatcher.callers[0].page_uri, "https://example.com/");
    EXPECT_FALSE(dispatcher.callers[0].main_frame);
    // A call with no "args" member reaches the dispatcher as JSON null.
    EXPECT_TRUE(dispatcher.arguments[0].is_null());
}

TEST(PageScript, NamesTheAppOriginAndLeavesNoMarker) {
    const std::string script(host::page_script());
    // The script must list the app origin as the first allowed origin, with both placeholder
    // markers replaced.
    EXPECT_NE(script.find("var allowedOrigins = [\"tovra://localhost\""), std::string::npos);
    EXPECT_EQ(script.find("__TOVRA_APP_ORIGIN__"), std::string::npos);
    EXPECT_EQ(script.find("__TOVRA_DEV_ORIGIN__"), std::string::npos);
}

TEST(PageScript, ANotificationTargetCannotBreakOutOfItsString) {
    // Only the double quote is escaped with a backslash in the expected text. The rest, including
    // "</script>" and the final character, stays as is inside the one double-quoted detail string,
    // so the target cannot end that string early.
    const std::string script = host::notification_click_script("x\"}));alert(1);//</script>\u2028");
    EXPECT_EQ(script, "window.dispatchEvent(new CustomEvent('tovra-notification', { detail: "
                      "\"x\\\"}));alert(1);//</script>\u2028\" }));");
}

} // namespace
