// The Win32 window and its WebView2 host, driven end to end through a stand-in WebView2 runtime
// (helpers/stand_in_webview2.cpp) found by the real loader, with the shell's real host layer and
// command dispatcher behind it. Needs a display (Wine's X11 driver under Xvfb).

#include "app/worker_pool.hpp"
#include "assets/embedded.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/dispatcher_options.hpp"
#include "bridge/message.hpp"
#include "host/page_script.hpp"
#include "host/window_host.hpp"
#include "platform/event_loop.hpp"
#include "platform/opener.hpp"
#include "platform/window.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/webview2_loader.hpp"
#include "shell_context.hpp"
#include "supervisor/core_state.hpp"
#include "win_test_support.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tovra;
using platform::win::narrow;
using platform::win::widen;

// The stand-in runtime's folder, laid out as a fixed-version runtime beside the test program.
fs::path stand_in_folder() {
    // The parent of a helper's path is the directory of the test programs, and the runtime folder
    // is looked up beside it.
    return test::helper("x").parent_path() / "stand-in-webview2";
}

// Reaches the runtime DLL loaded into this process through its exported stand_in_* functions,
// which report what the host did and let the test inject events. Each call resolves its export by
// name when it is used. module() is null until the loader has loaded the DLL, so these calls come
// only after SetUp has waited for it.
struct StandIn {
    static HMODULE module() { return GetModuleHandleW(L"EmbeddedBrowserWebView.dll"); }
    template <typename F> F* get(const char* name) const {
        // The cast goes through void* to turn the FARPROC into the export's actual signature.
        return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(module(), name)));
    }
    long long number(const char* name) const {
        return get<long long(const char*)>("stand_in_number")(name);
    }
    std::string text(const std::string& name) const {
        return narrow(get<const wchar_t*(const char*)>("stand_in_text")(name.c_str()));
    }
    struct Answer {
        int status;
        std::string headers;
        std::string body;
    };
    Answer request(const std::string& uri, const std::string& origin = "") const {
        // The static 1 MiB buffer keeps large bodies off the stack and is shared by every call, so
        // the returned string copies out of it at once.
        static char body[1 << 20];
        // size goes in as the buffer's capacity and comes back as the body's length; min keeps the
        // copy within the buffer if a larger length is reported.
        int size = sizeof body;
        const wchar_t* headers = nullptr;
        const int status = get<int(const wchar_t*, const wchar_t*, const wchar_t**, char*, int*)>(
            "stand_in_request")(widen(uri)->c_str(), widen(origin)->c_str(), &headers, body, &size);
        // A null headers pointer is read as no headers.
        return {status, headers ? narrow(headers) : "",
                std::string(body, static_cast<std::size_t>(std::min<int>(size, sizeof body)))};
    }
    void post(const std::string& source, const std::string& json) const {
        get<void(const wchar_t*, const wchar_t*)>("stand_in_post")(widen(source)->c_str(),
                                                                   widen(json)->c_str());
    }
    bool navigate(const std::string& uri, bool main_frame) const {
        return get<bool(const wchar_t*, bool)>("stand_in_navigate")(widen(uri)->c_str(),
                                                                    main_frame);
    }
    bool new_window(const std::string& uri) const {
        return get<bool(const wchar_t*)>("stand_in_new_window")(widen(uri)->c_str());
    }
    void process_failed(int kind) const { get<void(int)>("stand_in_process_failed")(kind); }
};

// Runs the UI thread's messages until `done` holds, at most `limit`.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The deadline is checked only between rounds, so a round can overrun limit by up to one 20 ms
    // wait plus the messages it dispatches.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        MSG message;
        // Every queued message is drained before done is checked again, so callbacks posted to the
        // UI thread run inside this loop.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Waits up to 20 ms, or until new input arrives, so the loop does not spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

class WebViewHost : public testing::Test {
  protected:
    void SetUp() override {
        // The runtime DLL must already sit in the fixed-version layout, or nothing below could
        // load.
        ASSERT_TRUE(
            fs::exists(stand_in_folder() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"));
        // Naming the folder in this variable makes the loader treat it as a fixed-version runtime,
        // which is why runtime_type reads 1 later.
        test::set_env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", stand_in_folder().string());
        ASSERT_TRUE(platform::init_window_system("com.halvik.tovra.tests").has_value());
        // Worker tasks go to workers_, whose two threads run calls off the UI thread;
        // DeliversAWorkerThreadsReplyOnTheUiThread relies on this.
        context_.run_on_worker = [this](std::function<void()> task) {
            workers_.post(std::move(task));
        };
        // run_on_worker is assigned before the dispatcher is made from context_.
        dispatcher_ = bridge::make_dispatcher(context_);
        platform::WindowOptions options{
            .label = "main",
            .title = "Tovra",
            .app_scheme = "tovra",
            .start_uri = "tovra://localhost/index.html",
            .app_origins = {"tovra://localhost"},
        };
        // The window host ties the dispatcher to this window's label and to the origins whose
        // calls it accepts.
        auto made = platform::create_main_window(
            options, host::window_host(*dispatcher_, options.label, options.app_origins));
        ASSERT_TRUE(made.has_value()) << made.error();
        window_ = std::move(*made);
        // Counts close notifications for ClosingTakesTheExitStepsAndLeavesNoComObject.
        window_->on_close([this] { ++closes_; });
        // module() is tested first, so number() is never looked up in a module that is not loaded
        // yet; exactly one navigation must have started.
        ASSERT_TRUE(pump_until([&] {
            return StandIn::module() && stand_in_.number("navigations") == 1;
        })) << "the host never opened its first page";
        // Also waits until the first navigation's address has been recorded.
        ASSERT_TRUE(pump_until([&] { return stand_in_.text("navigation:0").empty() == false; }));
    }

    void TearDown() override {
        // The window is released first, then the pool gets five seconds to finish its tasks.
        window_.reset();
        workers_.stop_within(std::chrono::seconds(5));
        test::unset_env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    }

    // Posts a bridge call as the transport half does and returns the reply's text.
    std::optional<std::string> call(const std::string& source, const nlohmann::json& envelope) {
        // The count of replies before the call both detects the new reply and indexes it: replies
        // are numbered from zero, so the first new one is "posted:" followed by before.
        const long long before = stand_in_.number("posted");
        stand_in_.post(source, envelope.dump());
        if (!pump_until([&] { return stand_in_.number("posted") > before; })) {
            return std::nullopt;
        }
        // Records which thread posted the reply, for DeliversAWorkerThreadsReplyOnTheUiThread.
        reply_thread_ = static_cast<DWORD>(
            stand_in_.number(("posted_thread:" + std::to_string(before)).c_str()));
        const auto reply =
            nlohmann::json::parse(stand_in_.text("posted:" + std::to_string(before)));
        // The reply must carry back the envelope's id, which is how the page matches answers to
        // calls.
        EXPECT_EQ(reply.at("id"), envelope.at("id"));
        return reply.at("reply").get<std::string>();
    }

    StandIn stand_in_;
    supervisor::Core core_;
    app::WorkerPool workers_{2};
    // run_on_worker starts empty and is filled in SetUp. open_uri reports success without calling
    // platform::open_uri, so no browser starts. The missing config_dir means there is no settings
    // folder.
    ShellContext context_{
        .core = core_,
        .timings = {},
        .run_on_ui = platform::run_on_ui,
        .run_on_worker = {},
        .open_uri = [](const std::string&) { return true; },
        .config_dir = std::nullopt,
    };
    std::unique_ptr<bridge::Dispatcher> dispatcher_;
    std::unique_ptr<platform::MainWindow> window_;
    int closes_ = 0;
    DWORD reply_thread_ = 0;
};

TEST_F(WebViewHost, RegistersTheAppSchemeSettingsAndBothScriptsBeforeTheFirstPage) {
    EXPECT_EQ(stand_in_.text("scheme"), "tovra");
    // The host must register the scheme with both the secure and the authority flags set.
    EXPECT_EQ(stand_in_.number("secure"), 1);
    EXPECT_EQ(stand_in_.number("authority"), 1);
    EXPECT_EQ(stand_in_.text("allowed_origins"), "tovra://localhost");
    // Without the SDK's loader the runtime takes the target version as it is: never empty.
    EXPECT_FALSE(stand_in_.text("target_version").empty());
    EXPECT_EQ(stand_in_.number("runtime_type"), 1) << "a named folder is a fixed-version runtime";
    // The view must be created on the thread running this test, which is also the thread pumping
    // messages.
    EXPECT_EQ(stand_in_.number("ui_thread"), static_cast<long long>(GetCurrentThreadId()));

    EXPECT_EQ(stand_in_.text("filter:0"), "tovra://localhost/*");
    ASSERT_EQ(stand_in_.number("scripts"), 2);
    EXPECT_NE(stand_in_.text("script:0").find("chrome.webview"), std::string::npos);
    EXPECT_NE(stand_in_.text("script:0").find("__TOVRA_HELLO__"), std::string::npos);
    EXPECT_EQ(stand_in_.text("script:1"), std::string(host::page_script()))
        << "the page sees the same script as on Linux";
    EXPECT_EQ(stand_in_.number("scripts_done_at_navigate"), 2)
        << "the first page may only start once both scripts are in place";
    EXPECT_EQ(stand_in_.text("navigation:0"), "tovra://localhost/index.html");

    EXPECT_EQ(stand_in_.number("setting.host_objects"), 0);
    EXPECT_EQ(stand_in_.number("setting.web_message"), 1);
    EXPECT_EQ(stand_in_.number("setting.dev_tools"), 0);
    EXPECT_EQ(stand_in_.number("setting.context_menus"), 0);
    EXPECT_EQ(stand_in_.number("setting.status_bar"), 0);

    // The view fills the window's client area.
    const HWND window = reinterpret_cast<HWND>(stand_in_.number("parent"));
    ASSERT_TRUE(IsWindow(window));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(stand_in_.number("visible"), 1);
    // The bounds equal the client rect's right and bottom because a client rect always starts at
    // 0,0.
    EXPECT_EQ(stand_in_.number("bounds_width"), client.right);
    EXPECT_EQ(stand_in_.number("bounds_height"), client.bottom);
    // The lambda reads the title into a 64-character buffer, ample for the expected five
    // characters.
    EXPECT_EQ(narrow([&] {
                  wchar_t title[64]{};
                  GetWindowTextW(window, title, 64);
                  return std::wstring(title);
              }()),
              "Tovra");
}

TEST_F(WebViewHost, AnswersTheAppSchemeFromTheEmbeddedFilesWithTheirHeaders) {
    const auto index = stand_in_.request("tovra://localhost/index.html");
    EXPECT_EQ(index.status, 200);
    EXPECT_NE(index.headers.find("Content-Type: text/html; charset=utf-8\n"), std::string::npos)
        << index.headers;
    EXPECT_NE(index.headers.find("Content-Security-Policy: "), std::string::npos);
    EXPECT_NE(index.body.find("<div id=\"root\">"), std::string::npos) << index.body.substr(0, 200);
    // The bare root is answered with the same body as index.html.
    EXPECT_EQ(stand_in_.request("tovra://localhost/").body, index.body);

    const auto missing = stand_in_.request("tovra://localhost/no-such-file.js");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("404 Not Found"), std::string::npos);
    // The 404 answer must carry no security policy header.
    EXPECT_EQ(missing.headers.find("Content-Security-Policy"), std::string::npos);

    // A module script loaded with `crossorigin` from the app's own page needs its origin allowed;
    // another origin gets no such permission.
    std::string script;
    // Any embedded .js file will do, so the first one found is used.
    for (const auto& file : assets::embedded_files()) {
        if (file.path.ends_with(".js")) {
            script = std::string(file.path);
            break;
        }
    }
    ASSERT_FALSE(script.empty());
    // The second argument is the request's Origin; the app's own origin must get the exact allow
    // header back.
    const auto module = stand_in_.request("tovra://localhost" + script, "tovra://localhost");
    EXPECT_EQ(module.status, 200);
    EXPECT_NE(module.headers.find("Access-Control-Allow-Origin: tovra://localhost\n"),
              std::string::npos)
        << module.headers;
    const auto foreign = stand_in_.request("tovra://localhost" + script, "https://example.com");
    EXPECT_EQ(foreign.headers.find("Access-Control-Allow-Origin"), std::string::npos);
}

TEST_F(WebViewHost, AnswersBridgeCallsByIdAndRefusesOtherOrigins) {
    const std::string page = "tovra://localhost/index.html";
    struct Case {
        std::string source;
        nlohmann::json envelope;
        std::string reply_contains;
    };
    // Each envelope carries the call as a string in text. A call the updates command cannot serve,
    // a call from another origin, text that is not JSON and text that is not a string each get a
    // reply naming the reason.
    const std::vector<Case> cases{
        {page,
         {{"id", 7}, {"text", R"({"cmd":"update_progress","args":{}})"}},
         std::string(bridge::kUpdatesUnavailable)},
        {"https://example.com/",
         {{"id", 8}, {"text", R"({"cmd":"telemetry","args":{}})"}},
         std::string(bridge::kForeignCaller)},
        {page, {{"id", 9}, {"text", "not json"}}, std::string(bridge::kUnreadableCall)},
        {page, {{"id", 10}, {"text", 42}}, std::string(bridge::kUnreadableCall)},
    };
    for (const auto& c : cases) {
        const auto reply = call(c.source, c.envelope);
        ASSERT_TRUE(reply.has_value()) << c.envelope.dump();
        EXPECT_NE(reply->find(c.reply_contains), std::string::npos)
            << c.envelope.dump() << " -> " << *reply;
    }
    // The same telemetry command from the app's own page succeeds, so the refusal for id 8 came
    // from its origin alone.
    const auto telemetry = call(page, {{"id", 11}, {"text", R"({"cmd":"telemetry","args":{}})"}});
    ASSERT_TRUE(telemetry.has_value());
    EXPECT_NE(telemetry->find("\"ok\""), std::string::npos) << *telemetry;

    // Without an id there is nothing to answer.
    const long long before = stand_in_.number("posted");
    stand_in_.post(page, R"({"text":"{\"cmd\":\"telemetry\"}"})");
    // A condition that never holds just pumps messages for the full 200 ms, giving any stray reply
    // time to arrive.
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(stand_in_.number("posted"), before);
}

TEST_F(WebViewHost, DeliversAWorkerThreadsReplyOnTheUiThread) {
    const auto reply =
        call("tovra://localhost/index.html", {{"id", 1}, {"text", R"({"cmd":"update_check"})"}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_NE(reply->find(bridge::kUpdatesUnavailable), std::string::npos) << *reply;
    // The answer is worked out on a worker but posted from the UI thread, the thread running this
    // test.
    EXPECT_EQ(reply_thread_, GetCurrentThreadId());
}

TEST_F(WebViewHost, DropsAReplyWhosePageHasGone) {
    // The call is answered on a worker; the page changes before the answer arrives.
    stand_in_.post("tovra://localhost/index.html",
                   R"({"id":1,"text":"{\"cmd\":\"update_check\"}"})");
    // A main-frame navigation to an app address is allowed, so false means not cancelled; the page
    // change must discard the pending reply.
    ASSERT_FALSE(stand_in_.navigate("tovra://localhost/index.html", true));
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    // SetUp posts no replies, so zero shows that no reply at all was delivered.
    EXPECT_EQ(stand_in_.number("posted"), 0);
}

TEST_F(WebViewHost, KeepsThePageOnTheAppAndRefusesNewWindows) {
    struct Case {
        std::string uri;
        bool main_frame;
        bool cancelled;
    };
    // Only a main-frame navigation within the exact app origin proceeds. A lookalike host, other
    // schemes and every child frame are cancelled, even a child frame loading the app's own page.
    for (const auto& c : std::vector<Case>{
             {"tovra://localhost/index.html#/settings", true, false},
             {"https://example.com/", true, true},
             {"tovra://localhost.example.com/", true, true},
             {"file:///C:/windows/win.ini", true, true},
             {"tovra://localhost/index.html", false, true},
             {"about:blank", false, true},
         }) {
        EXPECT_EQ(stand_in_.navigate(c.uri, c.main_frame), c.cancelled)
            << c.uri << (c.main_frame ? "" : " (child frame)");
    }
    for (const char* uri : {"https://example.com/", "javascript:alert(1)", "tovra://localhost/"}) {
        // true means the new-window request was handled without opening a window, for every
        // address including the app's own.
        EXPECT_TRUE(stand_in_.new_window(uri)) << uri << " opened a second window";
    }
}

TEST_F(WebViewHost, ReloadsAfterARendererCrashAndRunsNotificationClicks) {
    // Kind 1 is taken as a renderer exit and brings one reload, while kind 6 must leave the count
    // unchanged.
    stand_in_.process_failed(1); // the renderer ended
    EXPECT_EQ(stand_in_.number("reloads"), 1);
    stand_in_.process_failed(6); // a GPU process: the runtime restarts it alone
    EXPECT_EQ(stand_in_.number("reloads"), 1);

    // A notification click reaches the page as one executed script that names the event and the
    // quoted argument.
    window_->open_notification("incident:42");
    ASSERT_EQ(stand_in_.number("executed"), 1);
    EXPECT_NE(stand_in_.text("executed:0").find("tovra-notification"), std::string::npos);
    EXPECT_NE(stand_in_.text("executed:0").find("\"incident:42\""), std::string::npos);
}

TEST_F(WebViewHost, ClosingTakesTheExitStepsAndLeavesNoComObject) {
    const HWND window = reinterpret_cast<HWND>(stand_in_.number("parent"));
    // SendMessageW runs the close handling before it returns, so the checks below need no pumping.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(closes_, 1);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(stand_in_.number("closed"), 1);
    window_.reset();
    // A reply that arrives now finds no window.
    pump_until([] { return false; }, std::chrono::milliseconds(100));
    // The runtime's own count of objects still referenced must reach zero.
    EXPECT_EQ(stand_in_.number("live_objects"), 0) << "the runtime's objects were not all released";
    EXPECT_EQ(platform::win::com::live_objects(), 0) << "a handler or option object leaked";
}

TEST(WebView2Loader, FindsTheNamedFolderOrTheRegisteredRuntimeAndSaysWhenThereIsNone) {
    namespace wv = platform::win::webview2;
    // An empty folder named by the variable must be refused, and the error must name that folder.
    const fs::path empty = test::helper("x").parent_path() / "no-webview2-here";
    fs::create_directories(empty);
    test::set_env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", empty.string());
    auto named = wv::find_runtime();
    ASSERT_FALSE(named.has_value());
    EXPECT_TRUE(named.error().starts_with(wv::kRuntimeMissing)) << named.error();
    EXPECT_NE(named.error().find("no-webview2-here"), std::string::npos);

    test::unset_env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    auto none = wv::find_runtime();
    ASSERT_FALSE(none.has_value());
    // With neither the variable nor a registered install, the error is the bare missing-runtime
    // text.
    EXPECT_EQ(none.error(), wv::kRuntimeMissing);

    // A per-user Evergreen install: Edge Update's version and folder, checked on disk.
    const wchar_t* key =
        L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const fs::path installed = test::helper("x").parent_path() / "evergreen";
    fs::create_directories(installed / "128.0.2849.39" / "EBWebView" / "x64");
    // mingw's copy_file refuses an existing target even with overwrite_existing.
    const fs::path dll =
        installed / "128.0.2849.39" / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
    std::error_code ignored;
    // Any DLL left by an earlier run is removed first, and the error is ignored when there is
    // none.
    fs::remove(dll, ignored);
    fs::copy_file(stand_in_folder() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll", dll);
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &opened, nullptr),
              ERROR_SUCCESS);
    auto set = [&](const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    set(L"pv", L"128.0.2849.39");
    set(L"location", installed.wstring());
    // Both lookups run before the key is deleted, and the checks come after the cleanup, so a
    // failed assertion cannot leave the key behind.
    auto found = wv::find_runtime();
    // An uninstall leaves the key with version 0.0.0.0 behind.
    set(L"pv", L"0.0.0.0");
    auto uninstalled = wv::find_runtime();
    RegCloseKey(opened);
    RegDeleteKeyW(HKEY_CURRENT_USER, key);

    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->client_dll,
              installed / "128.0.2849.39" / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
    EXPECT_EQ(narrow(found->version), "128.0.2849.39");
    // A registered install is reported as an evergreen runtime, not a fixed-version one.
    EXPECT_FALSE(found->fixed_version);
    EXPECT_FALSE(uninstalled.has_value());
}

} // namespace
