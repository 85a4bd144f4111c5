/*
 * Tests the command dispatcher over a fake shell whose UI thread and workers are hand-run queues.
 * It covers who may call (the page's origin, its main frame and the window's permissions) and how
 * arguments are checked before any command runs. It also covers which commands answer during
 * dispatch and which run on a worker and answer back on the UI thread, plus each shell command's
 * own answers. Standalone tests cover the permission table, origin parsing, message parsing and
 * encoding, and whether the page's list of commands matches the declared one.
 */
#include "shell_context.hpp"
#include "bridge/caller_check.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/dispatcher_options.hpp"
#include "bridge/message.hpp"
#include "bridge/permissions.hpp"
#include "test_support.hpp"

#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovra::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The app's own caller: the main window with the embedded page in its main frame; most tests call
// as it.
const Caller kApp{"main", "tovra://localhost/index.html", true};

// A shell whose UI thread and worker pool are queues the test runs by hand, so it can see
// which side a command ran on and when the reply came.
class FakeShell : public ::testing::Test {
  protected:
    // Both posting functions only queue, so no work runs until a test calls run_all. The opener
    // records each address and returns open_result_, which lets a test make opening fail.
    FakeShell()
        : ctx_{core_,
               fast_timings(),
               [this](std::function<void()> task) { ui_.push_back(std::move(task)); },
               [this](std::function<void()> task) { workers_.push_back(std::move(task)); },
               [this](const std::string& uri) {
                   opened_.push_back(uri);
                   return open_result_;
               },
               std::nullopt} {}

    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer;
        // each test gets its own folder, which TearDown removes.
        std::string templ = (fs::temp_directory_path() / "tovra-bridge-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        // The settings folder lies inside the temporary root, so tests can check that
        // telemetry.json was never written.
        ctx_.config_dir = root_ / "com.halvik.tovra";
        DispatcherOptions options;
        options.reporter = &reporter_;
        options.build_dsn = "";
        options.do_not_track = false;
        dispatcher_ = make_dispatcher(ctx_, options);
    }
    void TearDown() override { fs::remove_all(root_); }

    static app::Timings fast_timings() {
        app::Timings t;
        // Only the wait for the core's connection is shortened, to 100ms, which keeps a call made
        // before any connection is published from holding up the test.
        t.connection_wait = 100ms;
        return t;
    }

    // Dispatches and returns every reply given so far (normally one).
    std::vector<Outcome> call(const Caller& caller, std::string_view command, json args = nullptr) {
        // Suits only commands that answer during dispatch, since the callback writes to this local
        // vector; tests of deferred commands keep their own vector or a shared one.
        std::vector<Outcome> replies;
        dispatcher_->dispatch(caller, command, args,
                              [&replies](Outcome o) { replies.push_back(std::move(o)); });
        return replies;
    }
    std::string refusal(const Caller& caller, std::string_view command, json args = nullptr) {
        auto replies = call(caller, command, std::move(args));
        EXPECT_EQ(replies.size(), 1u);
        // Any outcome other than exactly one error is recorded as a failure and gives an empty
        // string, so the caller's comparison also fails readably.
        if (replies.size() != 1 || replies[0].has_value()) {
            ADD_FAILURE() << command << " was not refused";
            return {};
        }
        return replies[0].error();
    }
    // Each task is moved out and popped before it runs, so a task that queues more work on the
    // same queue is run in the same call.
    void run_all(std::deque<std::function<void()>>& queue) {
        while (!queue.empty()) {
            auto task = std::move(queue.front());
            queue.pop_front();
            task();
        }
    }

    // Declared before ctx_, which is given core_ in its constructor, so the core exists first.
    supervisor::Core core_;
    ShellContext ctx_;
    std::deque<std::function<void()>> ui_;
    std::deque<std::function<void()>> workers_;
    std::vector<std::string> opened_;
    bool open_result_ = true;
    crash::Reporter reporter_;
    fs::path root_;
    // Declared last, so it is destroyed first, before the context and queues it was built over.
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(FakeShell, RefusesCallsFromPagesThatAreNotTheApps) {
    // Each case differs from the app's caller in one respect: a subframe, another site, the dev
    // server, a host suffix, userinfo, a port, another scheme, or no address at all.
    const std::vector<Caller> foreign{
        {"main", "tovra://localhost/index.html", false}, // a frame inside the app's page
        {"main", "https://tovra.dev/", true},
        {"main", "http://localhost:1420/", true}, // the dev server, not allowed in this build
        {"main", "tovra://localhost.evil.com/", true},
        {"main", "tovra://evil@localhost/", true},
        {"main", "tovra://localhost:8080/", true},
        {"main", "tovra-x://localhost/", true},
        {"main", "about:blank", true},
        {"main", "", true},
    };
    for (const auto& caller : foreign) {
        EXPECT_EQ(refusal(caller, "set_telemetry", {{"enabled", true}}), kForeignCaller)
            << caller.page_uri << " main_frame=" << caller.main_frame;
    }
    // Nothing ran: the setting was never written.
    EXPECT_FALSE(fs::exists(*ctx_.config_dir / "telemetry.json"));
}

TEST_F(FakeShell, RefusesUnknownAndUnpermittedCommands) {
    // Unknown names, the updater plugin's own included, are refused by name before any permission
    // check.
    EXPECT_EQ(refusal(kApp, "delete_everything"), R"(Tovra has no command "delete_everything".)");
    EXPECT_EQ(refusal(kApp, "plugin:updater|check"),
              R"(Tovra has no command "plugin:updater|check".)");
    // The settings window shows the app's page but is refused by the per-window table.
    Caller other{"settings", "tovra://localhost/index.html", true};
    EXPECT_EQ(refusal(other, "telemetry"), R"(The window "settings" may not call "telemetry".)");
}

TEST_F(FakeShell, RefusesMissingAndWrongTypedArgumentsBeforeRunning) {
    struct Case {
        std::string command;
        json args;
        std::string text;
    };
    // A null argument object counts as empty, so the argument is missing; a non-object is refused
    // as a whole; 1 and null are not booleans.
    const std::vector<Case> cases{
        {"set_telemetry", nullptr,
         R"(Tovra cannot run "set_telemetry": the argument "enabled" is missing.)"},
        {"set_telemetry", json::object(),
         R"(Tovra cannot run "set_telemetry": the argument "enabled" is missing.)"},
        {"set_telemetry",
         {{"enabled", "yes"}},
         R"(Tovra cannot run "set_telemetry": the argument "enabled" must be true or false.)"},
        {"set_telemetry",
         {{"enabled", 1}},
         R"(Tovra cannot run "set_telemetry": the argument "enabled" must be true or false.)"},
        {"set_telemetry",
         {{"enabled", nullptr}},
         R"(Tovra cannot run "set_telemetry": the argument "enabled" must be true or false.)"},
        {"set_telemetry", json::array({true}),
         R"(Tovra cannot run "set_telemetry": its arguments must be an object.)"},
        {"plugin:opener|open_url",
         {{"url", 5}},
         R"(Tovra cannot run "plugin:opener|open_url": the argument "url" must be text.)"},
        {"plugin:opener|open_url",
         {{"href", "https://tovra.dev/"}},
         R"(Tovra cannot run "plugin:opener|open_url": the argument "url" is missing.)"},
        {"telemetry", "text", R"(Tovra cannot run "telemetry": its arguments must be an object.)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(kApp, c.command, c.args), c.text) << c.command << " " << c.args.dump();
    }
    // No refused call reached its command: no settings file and no opened link.
    EXPECT_FALSE(fs::exists(*ctx_.config_dir / "telemetry.json"));
    EXPECT_TRUE(opened_.empty());
}

TEST_F(FakeShell, QuickCommandsAnswerOnTheUiThreadAtOnce) {
    // telemetry answers during dispatch; with an empty build DSN it is unavailable, and enabled
    // stays null while nothing has been saved.
    auto replies = call(kApp, "telemetry", json::object());
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(replies[0].has_value());
    EXPECT_EQ(
        replies[0]->dump(),
        R"({"available":false,"enabled":null,"dsn":null,"release":"tovra-desktop@3.1.0-rc3"})");

    // Unknown extra arguments are ignored, not refused.
    replies = call(kApp, "set_telemetry", {{"enabled", false}, {"extra", "ignored"}});
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(replies[0].has_value());
    EXPECT_EQ((*replies[0])["enabled"], false);
    // Neither command used a worker.
    EXPECT_TRUE(workers_.empty());
}

TEST_F(FakeShell, SetTelemetryFailureIsThePlainSentence) {
    // Without a settings folder, saving fails with a plain sentence while reading still answers,
    // with enabled null; the dispatcher is rebuilt over the changed context.
    ctx_.config_dir = std::nullopt;
    dispatcher_ = make_dispatcher(ctx_, DispatcherOptions{&reporter_, "", false});
    EXPECT_EQ(refusal(kApp, "set_telemetry", {{"enabled", true}}),
              "Tovra has no settings folder on this computer.");
    auto replies = call(kApp, "telemetry");
    ASSERT_TRUE(replies.at(0).has_value());
    EXPECT_EQ((*replies[0])["enabled"], nullptr);
}

TEST_F(FakeShell, CoreConnectionRunsOnAWorkerAndAnswersOnTheUiThread) {
    // A connection is published before the call, with 64-character tokens, so the worker finds it
    // at once.
    core_.publish(supervisor::CoreConnection{"http://127.0.0.1:5000", std::string(64, '1'),
                                             std::string(64, '2')});
    std::vector<Outcome> replies;
    dispatcher_->dispatch(kApp, "core_connection", nullptr,
                          [&](Outcome o) { replies.push_back(std::move(o)); });
    EXPECT_TRUE(replies.empty());
    ASSERT_EQ(workers_.size(), 1u);
    run_all(workers_);
    // The worker's answer must be queued on the UI thread, not delivered from the worker.
    EXPECT_TRUE(replies.empty()) << "answered from the worker instead of the UI thread";
    ASSERT_EQ(ui_.size(), 1u);
    run_all(ui_);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(replies[0].has_value());
    // Keys come out as url, token and reviewToken, in that order.
    EXPECT_EQ(replies[0]->dump(), R"({"url":"http://127.0.0.1:5000","token":")" +
                                      std::string(64, '1') + R"(","reviewToken":")" +
                                      std::string(64, '2') + R"("})");
}

TEST_F(FakeShell, CoreConnectionStillStartingFailsWithStarting) {
    std::vector<Outcome> replies;
    // Nothing published: once the worker's wait ends, the answer is the error "starting".
    dispatcher_->dispatch(kApp, "core_connection", json::object(),
                          [&](Outcome o) { replies.push_back(std::move(o)); });
    run_all(workers_);
    run_all(ui_);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error(), "starting");
}

TEST_F(FakeShell, UpdateCommandsAreRegisteredButUnavailable) {
    // All three update commands are declared and permitted, yet each answers the unavailable
    // sentence; both queues are run, since the answer may come from either.
    for (std::string_view command : {"update_check", "update_progress", "update_install"}) {
        std::vector<Outcome> replies;
        dispatcher_->dispatch(kApp, command, nullptr,
                              [&](Outcome o) { replies.push_back(std::move(o)); });
        run_all(workers_);
        run_all(ui_);
        ASSERT_EQ(replies.size(), 1u) << command;
        EXPECT_EQ(replies[0].error(), "Updates are not available in this build.");
    }
}

TEST_F(FakeShell, OpenerOpensOnlyAllowedLinks) {
    auto ok = call(kApp, "plugin:opener|open_url", {{"url", "https://tovra.dev/docs"}});
    ASSERT_TRUE(ok.at(0).has_value());
    EXPECT_TRUE(ok[0]->is_null());
    // An address with userinfo before the permitted host is refused before the opener runs, so
    // only the first link was opened.
    EXPECT_EQ(refusal(kApp, "plugin:opener|open_url", {{"url", "https://tovra.dev@evil.com/"}}),
              "Tovra does not open this address: it is not one of the permitted web pages.");
    EXPECT_EQ(opened_, std::vector<std::string>{"https://tovra.dev/docs"});
    // The opener reporting failure gives its own sentence.
    open_result_ = false;
    EXPECT_EQ(refusal(kApp, "plugin:opener|open_url", {{"url", "https://tovra.dev/"}}),
              "Tovra could not open the link in your browser.");
}

TEST_F(FakeShell, ShowNotificationHandsCheckedTextsToTheDesktop) {
    const json note = {{"id", "acme/INC-1/approval/awaiting_approval"},
                       {"title", "Acme: a plan waits for your approval"},
                       {"body", "Checkout down"},
                       {"target", "acme/INC-1"}};
    // No desktop service in this build or session.
    EXPECT_EQ(refusal(kApp, "show_notification", note),
              "Tovra cannot show desktop notifications here.");

    std::vector<tovra::platform::DesktopNotification> sent;
    std::string failure;
    // Records each notification or returns the set failure; the dispatcher is rebuilt so it sees
    // the new notify.
    ctx_.notify =
        [&](const tovra::platform::DesktopNotification& n) -> std::expected<void, std::string> {
        if (!failure.empty()) {
            return std::unexpected(failure);
        }
        sent.push_back(n);
        return {};
    };
    dispatcher_ = make_dispatcher(ctx_, DispatcherOptions{&reporter_, "", false});
    auto ok = call(kApp, "show_notification", note);
    ASSERT_TRUE(ok.at(0).has_value());
    EXPECT_TRUE(ok[0]->is_null());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, "acme/INC-1/approval/awaiting_approval");
    EXPECT_EQ(sent[0].title, "Acme: a plan waits for your approval");
    EXPECT_EQ(sent[0].body, "Checkout down");
    EXPECT_EQ(sent[0].target, "acme/INC-1");

    // Limits count characters, not bytes: 300 two-byte letters are a title that fits.
    std::string accented;
    // 300 copies of a two-byte letter make 600 bytes but 300 characters, exactly the title limit;
    // adding "x" below makes 301.
    for (int i = 0; i < 300; ++i) {
        accented += "\xC3\xA9";
    }
    auto with = [&note](const char* key, std::string value) {
        json n = note;
        n[key] = std::move(value);
        return n;
    };
    EXPECT_TRUE(call(kApp, "show_notification", with("title", accented)).at(0).has_value());
    const struct {
        json args;
        std::string expected;
    } refused[] = {
        {with("title", "  \n"), "Tovra cannot show this notification: its title is empty."},
        {with("id", ""), "Tovra cannot show this notification: its id is empty."},
        {with("title", accented + "x"),
         "Tovra cannot show this notification: its title is longer than 300 characters."},
        {with("body", std::string(1001, 'b')),
         "Tovra cannot show this notification: its text is longer than 1000 characters."},
        {with("target", std::string(1001, 't')),
         "Tovra cannot show this notification: its id or target is longer than 1000 characters."},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(refusal(kApp, "show_notification", c.args), c.expected) << c.args.dump();
    }
    // The two sent are the first note and the 300-letter title.
    EXPECT_EQ(sent.size(), 2u) << "refused notifications never reach the desktop";

    // The bridge checks the arguments' presence and types before the command runs.
    json missing = note;
    missing.erase("target");
    EXPECT_FALSE(refusal(kApp, "show_notification", missing).empty());
    json wrong = note;
    wrong["body"] = 3;
    EXPECT_FALSE(refusal(kApp, "show_notification", wrong).empty());
    EXPECT_EQ(sent.size(), 2u);

    failure = "Tovra cannot show desktop notifications here: no session bus.";
    // The desktop's own failure text is passed back unchanged.
    EXPECT_EQ(refusal(kApp, "show_notification", note), failure);
}

// The report command over a download folder of the test's own and a print the test finishes.
class ReportPdf : public FakeShell {
  protected:
    // A print the test has not finished: its target file and the callback that ends the save.
    struct Print {
        fs::path file;
        std::function<void(std::expected<void, std::string>)> done;
    };

    void SetUp() override {
        FakeShell::SetUp();
        downloads_ = root_ / "Downloads";
        DispatcherOptions options{&reporter_, "", false};
        options.download_dir = downloads_;
        dispatcher_ = make_dispatcher(ctx_, options);
        // Set after the dispatcher is built and still used, and cleared later without a rebuild,
        // so the print function is read from the context on each call.
        ctx_.print_to_pdf = [this](const fs::path& file, auto done) {
            prints_.push_back({file, std::move(done)});
        };
    }

    // Finishes the oldest print as the window would: the file written, or the reason it failed.
    void finish(std::expected<void, std::string> outcome) {
        ASSERT_FALSE(prints_.empty());
        auto print = std::move(prints_.front());
        prints_.pop_front();
        if (outcome) {
            // Only a successful print leaves a file, as a real one would.
            std::ofstream(print.file, std::ios::binary) << "%PDF-1.4\n";
        }
        print.done(std::move(outcome));
    }

    // Starts a save and answers its replies so far (none while the print runs).
    std::shared_ptr<std::vector<Outcome>> save(const json& args) {
        // Shared, because the callback must outlive save and is called later from finish.
        auto replies = std::make_shared<std::vector<Outcome>>();
        dispatcher_->dispatch(kApp, "save_incident_report_pdf", args,
                              [replies](Outcome o) { replies->push_back(std::move(o)); });
        return replies;
    }

    fs::path downloads_;
    std::deque<Print> prints_;
};

TEST_F(ReportPdf, RefusesBadArgumentsAndIdsThatCannotNameAFileBeforePrinting) {
    const std::string bad_id =
        "This incident's id cannot name a file, so its report was not saved.";
    struct Case {
        json args;
        std::string text;
    };
    // Empty ids, path steps, slashes, a leading dot or dash, spaces, control bytes, NUL, non-ASCII
    // letters and 65 characters are all refused with the same sentence.
    const std::vector<Case> cases{
        {nullptr, R"(Tovra cannot run "save_incident_report_pdf": the argument "id" is missing.)"},
        {{{"id", 1041}},
         R"(Tovra cannot run "save_incident_report_pdf": the argument "id" must be text.)"},
        {{{"id", ""}}, bad_id},
        {{{"id", "../../.bashrc"}}, bad_id},
        {{{"id", "INC/1041"}}, bad_id},
        {{{"id", ".hidden"}}, bad_id},
        {{{"id", "-rf"}}, bad_id},
        {{{"id", "INC 1041"}}, bad_id},
        {{{"id", "INC-1041\n"}}, bad_id},
        {{{"id", std::string("INC\0x", 5)}}, bad_id},
        {{{"id", "INC-\u00e9"}}, bad_id},
        {{{"id", std::string(65, 'a')}}, bad_id},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(kApp, "save_incident_report_pdf", c.args), c.text) << c.args.dump();
    }
    EXPECT_EQ(refusal({"settings", "tovra://localhost/index.html", true},
                      "save_incident_report_pdf", {{"id", "INC-1041"}}),
              R"(The window "settings" may not call "save_incident_report_pdf".)");
    EXPECT_EQ(refusal({"main", "https://tovra.dev/", true}, "save_incident_report_pdf",
                      {{"id", "INC-1041"}}),
              kForeignCaller);
    // No print was started and the downloads folder was never created.
    EXPECT_TRUE(prints_.empty());
    EXPECT_FALSE(fs::exists(downloads_));
}

TEST_F(ReportPdf, AnswersWithTheSavedFileOnceThePrintHasFinished) {
    // The longest id that is accepted, and the characters allowed in it.
    const std::string id = "INC-1041_a.b" + std::string(52, '7');
    auto first = save({{"id", id}});
    ASSERT_EQ(prints_.size(), 1u);
    EXPECT_TRUE(first->empty()) << "answered before the print finished";
    const fs::path expected = downloads_ / ("tovra-incident-" + id + ".pdf");
    EXPECT_EQ(prints_.front().file, expected);
    // A second save started meanwhile never prints over the first.
    auto second = save({{"id", id}});
    ASSERT_EQ(prints_.size(), 2u);
    EXPECT_EQ(prints_.back().file, downloads_ / ("tovra-incident-" + id + " (1).pdf"));

    // Prints finish oldest first; the answer carries the saved path.
    finish({});
    ASSERT_EQ(first->size(), 1u);
    ASSERT_TRUE(first->at(0).has_value()) << first->at(0).error();
    EXPECT_EQ(first->at(0)->dump(), json({{"path", expected.string()}}).dump());
    finish({});
    ASSERT_EQ(second->size(), 1u);
    EXPECT_TRUE(second->at(0).has_value());
    // Both saves left their own file.
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads_), fs::directory_iterator()), 2);
}

TEST_F(ReportPdf, AFailedPrintLeavesNoFileAndSaysWhy) {
    auto replies = save({{"id", "INC-7"}});
    finish(std::unexpected(std::string("the printer went away")));
    ASSERT_EQ(replies->size(), 1u);
    ASSERT_FALSE(replies->at(0).has_value());
    // The print's reason follows the "Could not save the report: " prefix, and no file is left.
    EXPECT_EQ(replies->at(0).error(), "Could not save the report: the printer went away");
    EXPECT_FALSE(fs::exists(downloads_ / "tovra-incident-INC-7.pdf"));

    // With no print function the command refuses at once, without a rebuilt dispatcher.
    ctx_.print_to_pdf = nullptr;
    EXPECT_EQ(refusal(kApp, "save_incident_report_pdf", {{"id", "INC-7"}}),
              "Saving a PDF is not available in this window.");
}

TEST_F(FakeShell, DevServerOriginOnlyBehindItsSwitch) {
    DispatcherOptions options{&reporter_, "", false};
    options.dangerous_allow_dev_server_origin = true;
    dispatcher_ = make_dispatcher(ctx_, options);
    auto replies = call({"main", "http://localhost:1420/", true}, "telemetry");
    EXPECT_TRUE(replies.at(0).has_value());
    EXPECT_EQ(refusal({"main", "http://localhost:1421/", true}, "telemetry"), kForeignCaller);
    EXPECT_EQ(refusal({"main", "http://localhost:1420/", false}, "telemetry"), kForeignCaller);
}

TEST(PermissionTable, DenyComesBeforeAllow) {
    PermissionTable table;
    // "secret" is in both lists and is denied; "plugin:*" matches by prefix; "open" matches only
    // itself, not "opener"; a window without an entry gets nothing.
    table.set("main",
              {.deny = {"plugin:updater|*", "secret"}, .allow = {"plugin:*", "secret", "open"}});
    EXPECT_TRUE(table.permits("main", "plugin:opener|open_url"));
    EXPECT_FALSE(table.permits("main", "plugin:updater|install"));
    EXPECT_FALSE(table.permits("main", "secret"));
    EXPECT_TRUE(table.permits("main", "open"));
    EXPECT_FALSE(table.permits("main", "opener"));
    EXPECT_FALSE(table.permits("other", "open"));
}

TEST_F(FakeShell, MainWindowMayCallExactlyTheDeclaredCommands) {
    DispatcherOptions options;
    options.reporter = &reporter_;
    // Every declared command is permitted to the main window, and nothing else: the updater's own
    // commands, open_path, the shell plugin and a name with a trailing space are refused.
    const auto declared = shell_commands(ctx_, options);
    const auto table = permissions_of(declared);
    for (auto command : {"core_connection", "telemetry", "set_telemetry", "update_check",
                         "update_progress", "update_install", "plugin:opener|open_url",
                         "show_notification", "save_incident_report_pdf"}) {
        EXPECT_TRUE(table.permits("main", command)) << command;
    }
    for (auto command : {"plugin:updater|check", "plugin:updater|download_and_install",
                         "plugin:opener|open_path", "plugin:shell|execute", "core_connection "}) {
        EXPECT_FALSE(table.permits("main", command)) << command;
    }
    for (const auto& command : declared) {
        EXPECT_TRUE(table.permits("main", command.name)) << command.name;
    }
}

// The page names the shell's commands in one typed list (ui/src/core/shell.ts); it must be the
// list the shell declares, so a command added or renamed on one side only fails here.
TEST_F(FakeShell, ThePagesListOfCommandsIsTheDeclaredOne) {
    const std::string source = test::read_text(TOVRA_UI_SHELL_COMMANDS_SOURCE);
    const auto start = source.find("export const SHELL_COMMANDS = [");
    ASSERT_NE(start, std::string::npos);
    const auto end = source.find(']', start);
    std::set<std::string> page;
    // Collects each single-quoted name between the array's start and its first ']', e.g. "['a',
    // 'b']" gives {a, b}; it assumes no name holds a quote or ']'.
    for (auto at = source.find('\'', start); at < end; at = source.find('\'', at + 1)) {
        const auto close = source.find('\'', at + 1);
        page.insert(source.substr(at + 1, close - at - 1));
        at = close;
    }
    std::set<std::string> shell;
    for (const auto& command : shell_commands(ctx_, DispatcherOptions{.reporter = &reporter_})) {
        shell.insert(command.name);
    }
    EXPECT_EQ(page, shell);
}

TEST(PermissionTable, BuiltFromDeclarationsPerWindowAndNeverTheUpdatersOwn) {
    const auto run = [](const nlohmann::json&) -> Outcome { return nullptr; };
    // Without a windows field a command belongs to main only; an empty list means no window;
    // updater plugin names are never permitted, even when declared.
    const std::vector<CommandDeclaration> declared{
        {.name = "everywhere", .run = run, .windows = {"main", "about"}},
        {.name = "main_only", .run = run},
        {.name = "nowhere", .run = run, .windows = {}},
        {.name = "plugin:updater|install", .run = run},
    };
    const auto table = permissions_of(declared);
    EXPECT_TRUE(table.permits("main", "everywhere"));
    EXPECT_TRUE(table.permits("about", "everywhere"));
    EXPECT_TRUE(table.permits("main", "main_only"));
    EXPECT_FALSE(table.permits("about", "main_only"));
    EXPECT_FALSE(table.permits("main", "nowhere"));
    EXPECT_FALSE(table.permits("main", "plugin:updater|install"));
    EXPECT_FALSE(table.permits("other", "everywhere"));
}

TEST(CallerOrigin, OriginOfAddresses) {
    // Scheme and host are lowercased, query and fragment dropped, and an address without a host
    // gives an empty origin.
    EXPECT_EQ(origin_of("tovra://localhost/index.html"), "tovra://localhost");
    EXPECT_EQ(origin_of("TOVRA://LOCALHOST"), "tovra://localhost");
    EXPECT_EQ(origin_of("tovra://localhost?x#y"), "tovra://localhost");
    EXPECT_EQ(origin_of("about:blank"), "");
}

TEST(BridgeMessages, ParseCallsAndEncodeOutcomes) {
    auto call = parse_call(R"({"cmd":"set_telemetry","args":{"enabled":true}})");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->command, "set_telemetry");
    EXPECT_EQ(call->args, (json{{"enabled", true}}));
    auto bare = parse_call(R"({"cmd":"telemetry"})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->args.is_null());
    // Empty text, non-JSON, an array, a non-text cmd and a missing cmd all give the one
    // unreadable-call text.
    for (auto bad : {"", "nope", "[]", R"({"cmd":5})", R"({"args":{}})"}) {
        EXPECT_EQ(parse_call(bad).error(), kUnreadableCall) << bad;
    }

    // ordered_json keeps insertion order, so the encoded text can be compared exactly.
    nlohmann::ordered_json result;
    result["url"] = "u";
    result["token"] = "t";
    EXPECT_EQ(encode_outcome(result), R"({"ok":{"url":"u","token":"t"}})");
    EXPECT_EQ(encode_outcome(std::unexpected(std::string("Check for updates first."))),
              R"({"error":"Check for updates first."})");
    EXPECT_EQ(encode_outcome(nlohmann::ordered_json(nullptr)), R"({"ok":null})");
}

} // namespace
} // namespace tovra::bridge
