// The update commands' service against a local HTTPS release server: checking, the remembered
// update, downloading with progress, and the order of an installation around a running core.

#include "shell_context.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/dispatcher_options.hpp"
#include "crash/reporter.hpp"
#include "platform/installer.hpp"
#include "platform/linux/keeper.hpp"
#include "supervisor/health.hpp"
#include "supervisor/supervisor.hpp"
#include "update_test_support.hpp"
#include "updates/update_service.hpp"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

namespace tovra::updates {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ReleaseServer;
using test::TempDir;
using test::UpdateFixtures;
namespace fs = std::filesystem;

// The release manifest's path on the local release server; config() points manifest_url here.
constexpr const char* kManifestPath = "/tovra/stable/latest.json";

// A release with its installer: a script that records how it was started.
struct Build {
    // The installer's exact bytes, which publish serves and the download tests compare.
    std::string bytes;
    // The text of the .minisig file, placed in the manifest as the download's signature.
    std::string signature;
};

// Each test gets a fresh temporary folder and its own release server, which serves from a routes
// file in that folder. SetUp ends the test at once when the fixtures could not be made or the
// server reported no port.
class UpdateService_ : public ::testing::Test {
  protected:
    void SetUp() override {
        // A non-empty error means the fixture script failed, for instance because openssl or
        // minisign is not installed.
        ASSERT_EQ(UpdateFixtures::get().error(), "");
        server_ = std::make_unique<ReleaseServer>(tmp_.path());
        // Port 0 means the server closed its output before writing a port line.
        ASSERT_GT(server_->port(), 0) << "the release server did not start";
    }

    // A user-installed makeself shell at 3.1.0-rc3 that trusts only the tests' own authority,
    // downloads under tmp_/downloads and leaves failure notes in tmp_/update-failure.txt. Tests
    // copy this config and change a single field.
    UpdaterConfig config() const {
        return {
            .manifest_url = server_->url(kManifestPath),
            .public_key = UpdateFixtures::get().public_key_setting(),
            .running_version = "3.1.0-rc3",
            .targets = {"linux-x86_64-run", "linux-x86_64"},
            .trust = DangerousTestTrust::authority(UpdateFixtures::get().ca().string()),
            .installer_kind = InstallerKind::makeself,
            .install_kind = InstallKind::user_installer,
            .download_roots = {tmp_ / "downloads"},
            .failure_note = tmp_ / "update-failure.txt",
        };
    }

    // Signs `bytes` as minisign does by default, its trusted comment naming `file_name`.
    Build build_named(const std::string& bytes, const std::string& file_name,
                      const std::string& key = "release") {
        // Each signed file gets a folder of its own, so two builds under the same file name never
        // overwrite each other's file or signature.
        const auto dir = tmp_ / ("build-" + std::to_string(++builds_));
        fs::create_directories(dir);
        test::write_file(dir / file_name, bytes);
        // minisign's default trusted comment names the signed file, and a check compares that name
        // with the installer name of the offered version.
        return {bytes, UpdateFixtures::get().sign(dir / file_name, key)};
    }
    // Signs `bytes` as the installer of `version`.
    Build build(const std::string& bytes, const std::string& version = "3.2.0",
                const std::string& key = "release") {
        // The file name follows installer_file_name for makeself, so a build made with the default
        // key passes the name check for `version`.
        return build_named(bytes, "tovra-" + version + "-linux-x86_64.run", key);
    }
    // An installer script that writes its arguments to `marker`.
    Build installer_build(const fs::path& marker, const std::string& version = "3.2.0") {
        // The script writes to a .tmp file and then renames it, so a test polling for the marker
        // never reads it half-written. The 256 KiB comment line makes throttled routes deliver the
        // file in several chunks; at 16 KiB a chunk that is at least 16 of them.
        return build("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + marker.string() + ".tmp'\n" +
                         "mv '" + marker.string() + ".tmp' '" + marker.string() + "'\n" +
                         "# padding so that a download takes several chunks\n# " +
                         std::string(256 * 1024, 'p') + "\n",
                     version);
    }
    // What the download folders hold.
    std::vector<fs::path> downloads() const {
        // Lists every file and folder under tmp_/downloads. A missing folder or an error while
        // walking yields what was found so far, so an empty list also covers a folder that was
        // never made.
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(tmp_ / "downloads", ec), end; !ec && it != end;
             it.increment(ec)) {
            out.push_back(it->path());
        }
        return out;
    }

    // Publishes `version` with `b` as its Linux installer at /tovra.run.
    void publish(const std::string& version, const Build& b,
                 json installer_route = json::object()) {
        // Each version's bytes go to a file of their own that the route names. Rewriting this file
        // changes what the next download receives without publishing again.
        const auto file = tmp_ / ("served-" + version + ".run");
        test::write_file(file, b.bytes);
        installer_route["file"] = file.string();
        // Route options the caller passes, such as a status or throttling, stay in the route
        // alongside "file".
        server_->serve("/tovra.run", installer_route);
        // The manifest lists only linux-x86_64-run, pointing at /tovra.run on this server, with
        // fixed notes and pub_date that the tests compare.
        server_->serve(
            kManifestPath,
            {{"contentType", "application/json"},
             {"body", json{{"version", version},
                           {"notes", "Faster maps."},
                           {"pub_date", "2026-03-02T09:05:00Z"},
                           {"platforms",
                            {{"linux-x86_64-run",
                              {{"url", server_->url("/tovra.run")}, {"signature", b.signature}}}}}}
                          .dump()}});
    }

    // Declared before server_, so the server is destroyed first and stopped while its routes
    // folder still exists.
    TempDir tmp_;
    std::unique_ptr<ReleaseServer> server_;
    // Only increases, giving each build its own folder name.
    int builds_ = 0;
};

// ---- Checking --------------------------------------------------------------------------------

using UpdateCheck = UpdateService_;

// A check that finds a newer release remembers it as pending with its download address, but
// downloads nothing, so progress stays at 0 of 0.
TEST_F(UpdateCheck, OffersANewerReleaseAndRemembersIt) {
    publish("3.1.0", build("installer", "3.1.0"));
    UpdateService service(config(), {});
    auto info = service.check();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->current, "3.1.0-rc3");
    ASSERT_TRUE(info->release);
    EXPECT_EQ(info->release->version, "3.1.0");
    EXPECT_EQ(info->release->notes, "Faster maps.");
    EXPECT_EQ(info->release->date, "2026-03-02 9:05:00.0 +00:00:00");
    ASSERT_TRUE(service.state().pending());
    EXPECT_EQ(service.state().pending()->url, server_->url("/tovra.run"));
    EXPECT_EQ(service.progress().downloaded, 0u);
    EXPECT_EQ(service.progress().total, 0u);
}

// After one successful check, each failing answer gives an error that starts with the prefix and
// its reason, and the release remembered from the first check stays pending throughout.
TEST_F(UpdateCheck, ReportsEachFailureAndKeepsTheRememberedUpdate) {
    publish("3.2.0", build("installer"));
    UpdateService service(config(), {});
    ASSERT_TRUE(service.check());

    const std::string prefix = "Could not check for updates: ";
    const std::vector<std::pair<json, std::string>> cases{
        {{{"status", 404}, {"body", "gone"}},
         "the release manifest address answered with HTTP 404"},
        {{{"status", 500}}, "the release manifest address answered with HTTP 500"},
        {{{"body", "<html>maintenance</html>"}, {"contentType", "text/html"}},
         "the answer is not a valid release manifest: it is not JSON"},
        {{{"body", R"({"version":"3.3.0","platforms":{}})"}},
         "the release manifest has no download for this platform (linux-x86_64-run or "
         "linux-x86_64)"},
        {{{"body", R"({"version":"3.3.0","platforms":{"linux-x86_64":{"url":")" +
                       std::string("http://127.0.0.1/x") + R"(","signature":"s"}}})"}},
         "the download address for linux-x86_64 is not https"},
        // Redirects may not leave https.
        {{{"status", 302}, {"location", "http://127.0.0.1:1/latest.json"}},
         "the release manifest could not be fetched: "},
    };
    // Compared with starts_with, because failed fetches add the transport's own detail after the
    // reason; the redirect case's reason therefore ends at the colon.
    for (const auto& [route, reason] : cases) {
        server_->serve(kManifestPath, route);
        auto info = service.check();
        ASSERT_FALSE(info) << route.dump();
        EXPECT_TRUE(info.error().starts_with(prefix + reason)) << info.error();
        ASSERT_TRUE(service.state().pending()) << route.dump();
        EXPECT_EQ(service.state().pending()->version, "3.2.0");
    }
}

// Each round first makes a release pending. Then a "no update" answer (HTTP 204, the running
// version or a lower one) clears it, and install refuses until the next check.
TEST_F(UpdateCheck, NoUpdateForgetsTheRememberedOne) {
    UpdateService service(config(), {});
    const std::vector<std::pair<std::string, json>> none{
        {"204", {{"status", 204}}},
        {"same version", {{"body", R"({"version":"3.1.0-rc3"})"}}},
        {"lower version",
         {{"body", R"({"version":"3.0.2","platforms":{"linux-x86_64":{"url":"https://h/i",
                        "signature":"s"}}})"}}},
    };
    for (const auto& [name, route] : none) {
        // Publishing again restores the manifest route that the previous round replaced.
        publish("3.2.0", build("installer"));
        ASSERT_TRUE(service.check());
        ASSERT_TRUE(service.state().pending());
        server_->serve(kManifestPath, route);
        auto info = service.check();
        ASSERT_TRUE(info) << name << ": " << info.error();
        EXPECT_EQ(info->current, "3.1.0-rc3") << name;
        EXPECT_FALSE(info->release) << name;
        EXPECT_FALSE(service.state().pending()) << name;
        auto installed = service.install();
        ASSERT_FALSE(installed) << name;
        EXPECT_EQ(installed.error(), "Check for updates first.") << name;
    }
}

// The manifest is not signed: only the signature's trusted comment says which installer was
// signed, so an offer stands only when that is the installer of the offered version.
TEST_F(UpdateCheck, OffersOnlyTheSignedInstallerOfANewerVersion) {
    struct Case {
        const char* offered;
        std::string signed_name; // empty: a trusted comment of the release's own, naming no file
        const char* running;
        const char* key;
        std::string refusal; // empty: offered; "none": no update
    };
    // The cases vary the file name signed, the key and the running version. "3.10.0" over "3.9.1"
    // checks numeric order, and a refusal names both the signed file and the expected one when
    // they differ.
    const std::vector<Case> cases{
        {"3.2.0", "tovra-3.2.0-linux-x86_64.run", "3.1.0-rc3", "release", ""},
        {"3.1.0", "tovra-3.1.0-linux-x86_64.run", "3.1.0-rc3", "release", ""},
        {"3.10.0", "tovra-3.10.0-linux-x86_64.run", "3.9.1", "release", ""},
        // An old signed installer published under a new version.
        {"9.9.9", "tovra-3.0.0-linux-x86_64.run", "3.1.0-rc3", "release",
         "the release manifest offers 9.9.9 but the signature is for "
         "tovra-3.0.0-linux-x86_64.run, not for tovra-9.9.9-linux-x86_64.run"},
        {"3.1.0", "tovra-3.1.0-rc3-linux-x86_64.run", "3.1.0-rc3", "release",
         "the release manifest offers 3.1.0 but the signature is for "
         "tovra-3.1.0-rc3-linux-x86_64.run"},
        {"3.2.0", "tovra-3.2.0-windows-x86_64-setup.exe", "3.1.0-rc3", "release",
         "the release manifest offers 3.2.0 but the signature is for "
         "tovra-3.2.0-windows-x86_64-setup.exe"},
        {"3.2.0", "", "3.1.0-rc3", "release",
         "the release manifest offers 3.2.0 but the signature's trusted comment names no "
         "installer file"},
        {"3.2.0", "tovra-3.2.0-linux-x86_64.run", "3.1.0-rc3", "other",
         "the release manifest offers 3.2.0 but the signature was made with another key"},
        // Not newer: nothing is offered, whatever was signed.
        {"3.0.0", "tovra-3.0.0-linux-x86_64.run", "3.1.0-rc3", "release", "none"},
        {"3.1.0-rc3", "tovra-3.1.0-rc3-linux-x86_64.run", "3.1.0-rc3", "release", "none"},
        {"3.1.0-rc2", "tovra-3.1.0-rc3-linux-x86_64.run", "3.1.0-rc3", "release", "none"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.offered) + " signed as " + c.signed_name +
                                 " running " + c.running;
        Build b;
        // An empty signed_name signs a file whose name is no installer name and replaces the
        // trusted comment, so the comment names no file at all.
        if (c.signed_name.empty()) {
            const auto file = tmp_ / ("custom-" + std::to_string(++builds_) + ".run");
            test::write_file(file, "installer");
            // sign's fourth argument becomes the trusted comment in place of minisign's default.
            b = {"installer", UpdateFixtures::get().sign(file, c.key, "", "release of the week")};
        } else {
            b = build_named("installer", c.signed_name, c.key);
        }
        publish(c.offered, b);
        // A fresh service per case, so nothing stays pending from an earlier case.
        auto cfg = config();
        cfg.running_version = c.running;
        UpdateService service(cfg, {});
        auto info = service.check();
        if (c.refusal.empty()) {
            ASSERT_TRUE(info) << name << ": " << info.error();
            ASSERT_TRUE(info->release) << name;
            EXPECT_EQ(info->release->version, c.offered) << name;
        } else if (c.refusal == "none") {
            ASSERT_TRUE(info) << name << ": " << info.error();
            EXPECT_FALSE(info->release) << name;
        } else {
            ASSERT_FALSE(info) << name;
            EXPECT_TRUE(info.error().starts_with("Could not check for updates: " + c.refusal))
                << name << ": " << info.error();
            // A refused offer is not remembered either.
            EXPECT_FALSE(service.state().pending()) << name;
        }
    }
}

// Three refusals: TlsTrust::system() does not know the tests' authority, so the TLS connection
// fails; an http manifest address gets a fixed message; and an empty public key refuses any check
// outright.
TEST_F(UpdateCheck, TrustsOnlyHttpsWithTheConfiguredAuthorities) {
    publish("3.2.0", build("installer"));
    // The shipped trust: the system's authorities do not know the tests' own.
    auto system = config();
    system.trust = TlsTrust::system();
    auto refused = UpdateService(system, {}).check();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(
        "Could not check for updates: the release manifest could not be fetched: "))
        << refused.error();

    auto plain = config();
    // The same server and path over plain http. The exact error text shows the address is refused
    // by its form, without a fetch.
    plain.manifest_url = "http://127.0.0.1:" + std::to_string(server_->port()) + kManifestPath;
    auto http = UpdateService(plain, {}).check();
    ASSERT_FALSE(http);
    EXPECT_EQ(http.error(),
              "Could not check for updates: the release manifest address is not https");

    auto keyless = config();
    keyless.public_key.clear();
    auto no_key = UpdateService(keyless, {}).check();
    ASSERT_FALSE(no_key);
    EXPECT_EQ(no_key.error(),
              "Could not check for updates: this build carries no release-signing key");
}

// Goes through the bridge dispatcher as the page does. update_progress, update_install and
// update_check answer as JSON with null for an absent version, notes, date or last failure, and a
// failure comes back as its error text.
TEST_F(UpdateCheck, TheCommandsAnswerThePageInTheirShapes) {
    supervisor::Core core;
    UpdateService service(config(), {});
    // The third field runs each task it is given at once on the calling thread; call relies on the
    // reply being set by the time dispatch returns.
    ShellContext ctx{core,    {},      [](std::function<void()> task) { task(); },
                          nullptr, nullptr, std::nullopt};
    ctx.updates = &service;
    crash::Reporter reporter;
    bridge::DispatcherOptions options;
    options.reporter = &reporter;
    options.build_dsn = "";
    options.do_not_track = false;
    const auto dispatcher = bridge::make_dispatcher(ctx, options);
    const bridge::Caller app{"main", "tovra://localhost/index.html", true};
    // Returns the dispatcher's reply, or a "no reply" error after flagging the missing reply as a
    // failure.
    const auto call = [&](std::string_view command) {
        std::optional<bridge::Outcome> reply;
        dispatcher->dispatch(app, command, nullptr, [&](bridge::Outcome o) { reply = o; });
        EXPECT_TRUE(reply) << command;
        return reply.value_or(std::unexpected("no reply"));
    };

    EXPECT_EQ(call("update_progress")->dump(), R"({"downloaded":0,"total":0})");
    EXPECT_EQ(call("update_install").error(), "Check for updates first.");

    publish("3.1.0", build("installer", "3.1.0"));
    EXPECT_EQ(call("update_check")->dump(),
              R"({"current":"3.1.0-rc3","version":"3.1.0","notes":"Faster maps.",)"
              R"("date":"2026-03-02 9:05:00.0 +00:00:00","installKind":"user","lastFailure":null})");
    // A signature made for 3.2.0's installer name passes the check. The download address is not
    // fetched by a check, so one without a port still yields an offer.
    server_->serve(
        kManifestPath,
        {{"body",
          json{{"version", "3.2.0"},
               {"platforms",
                {{"linux-x86_64",
                  {{"url", "https://127.0.0.1/i"}, {"signature", build("i").signature}}}}}}
              .dump()}});
    EXPECT_EQ(call("update_check")->dump(),
              R"({"current":"3.1.0-rc3","version":"3.2.0","notes":null,"date":null,)"
              R"("installKind":"user","lastFailure":null})");
    // 204 means no update, so version is null while current still shows the running copy.
    server_->serve(kManifestPath, {{"status", 204}});
    EXPECT_EQ(call("update_check")->dump(),
              R"({"current":"3.1.0-rc3","version":null,"notes":null,"date":null,)"
              R"("installKind":"user","lastFailure":null})");
    server_->serve(kManifestPath, {{"body", "not json"}});
    EXPECT_EQ(call("update_check").error(),
              "Could not check for updates: the answer is not a valid release manifest: it is "
              "not JSON");
}

// ---- Installing ------------------------------------------------------------------------------

// A running core started by the supervisor (the fake core, answering its health check), and the
// shell's installation steps around it, each recorded.
class UpdateInstall : public UpdateService_ {
  protected:
    // Starts the fake core through the supervisor from tmp_/install, where the core's executable
    // name is a symlink to the fake core. It clears the fake core's environment switches first and
    // reads the core's port from the text after the url's last ':'.
    void SetUp() override {
        UpdateService_::SetUp();
        fs::create_directories(tmp_ / "install");
        fs::create_symlink(TOVRA_FAKE_CORE, tmp_ / "install" / "korun-server");
        unsetenv("FAKE_CORE_MODE");
        unsetenv("FAKE_CORE_RECORD");
        unsetenv("FAKE_CORE_CHILDREN");
        // Uses the keeper program built for the tests; TearDown resets this setting with
        // std::nullopt.
        platform::use_keeper_program(TOVRA_KEEPER_BINARY);
        // A short health spacing and receive timeout keep check_health quick, so core_answers
        // returns soon once the core has gone.
        timings_.health_spacing = 20ms;
        timings_.receive_timeout = 300ms;
        auto result = supervisor::start(
            core_, {.shell_dir = tmp_ / "install", .resource_dir = {}, .local_data_dir = {}},
            timings_);
        ASSERT_TRUE(result);
        const auto* conn = std::get_if<supervisor::CoreConnection>(&*result);
        ASSERT_NE(conn, nullptr) << std::get<std::string>(*result);
        // A url ending in ":41234", for instance, gives port 41234.
        port_ = static_cast<std::uint16_t>(std::stoi(conn->url.substr(conn->url.rfind(':') + 1)));
        ASSERT_TRUE(core_answers());
        fs::create_directories(tmp_ / "temp");
    }
    void TearDown() override {
        // stop_core may already have taken and stopped the process, in which case take_process has
        // nothing to give.
        if (auto p = core_.take_process()) {
            supervisor::stop(std::move(*p));
        }
        platform::use_keeper_program(std::nullopt);
    }

    bool core_answers() const { return supervisor::check_health(port_, timings_); }

    // Steps run on whichever thread calls install while the test thread reads events(), so both
    // sides lock mutex_.
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // The shell's steps, with the real core and the real installer launch into tmp_/temp.
    InstallSteps steps(UpdateService*& service) {
        // Takes the pointer by reference because the steps are made before the service exists.
        // Each test sets `self` to its service right after constructing it, and stop_core reads it
        // only when called.
        return {
            .stop_core =
                [this, &service] {
                    // Everything was downloaded and checked before the core goes.
                    const auto p = service->progress();
                    // Records progress at the moment the core is stopped; the tests expect it to
                    // be the whole size of the whole size, showing the download and its check
                    // finished before the core went.
                    record("stop_core after " + std::to_string(p.downloaded) + " of " +
                           std::to_string(p.total));
                    if (auto process = core_.take_process()) {
                        supervisor::stop(std::move(*process));
                    }
                },
            .start_installer =
                [this](const fs::path& installer,
                       const HandOver& hand_over) -> std::expected<void, std::string> {
                // Records whether the core still answers when the installer starts; the tests
                // expect plain "start_installer", meaning the core was already gone.
                record(core_answers() ? "start_installer with the core answering"
                                      : "start_installer");
                // Kept so tests can check where the installer was placed and what it was handed.
                installer_path_ = installer;
                hand_over_ = hand_over;
                // Starts the downloaded file for real, with the arguments for
                // platform::installer_kind() built from the hand-over and one shell argument,
                // "--shell-arg".
                return platform::start_installer(
                    installer, installer_arguments(platform::installer_kind(),
                                                   std::vector<std::string>{"--shell-arg"},
                                                   hand_over));
            },
            .exit_app = [this](bool restart) { record(restart ? "restart" : "exit"); },
        };
    }

    // Shared by supervisor::start and the health checks.
    app::Timings timings_;
    supervisor::Core core_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> events_;
    fs::path installer_path_;
    // The hand-over last passed to start_installer.
    HandOver hand_over_;
};

TEST_F(UpdateInstall, VerifiesThenStopsTheCoreThenStartsTheInstallerThenExits) {
    const auto marker = tmp_ / "installer-ran.txt";
    const Build b = installer_build(marker);
    publish("3.2.0", b);
    UpdateService* self = nullptr;
    UpdateService service(config(), steps(self));
    self = &service;
    ASSERT_TRUE(service.check());

    auto installed = service.install();
    ASSERT_TRUE(installed) << installed.error();
    const std::string size = std::to_string(b.bytes.size());
    // The order is what matters: download and verify fully, stop the core, start the installer,
    // then exit without a restart.
    EXPECT_EQ(events(), (std::vector<std::string>{"stop_core after " + size + " of " + size,
                                                  "start_installer", "exit"}));
    EXPECT_FALSE(core_answers());

    // The installer ran from a folder of its own that only this user may open, with the
    // unattended update switches and the shell's arguments.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(marker); }));
    struct stat folder {};
    ASSERT_EQ(stat(installer_path_.parent_path().c_str(), &folder), 0);
    // Only the owner may read, write or enter the folder the installer ran from.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // The installer sits in a folder of its own directly under the download root.
    EXPECT_EQ(installer_path_.parent_path().parent_path(), tmp_ / "downloads");
    EXPECT_EQ(installer_path_.filename(), "tovra-3.2.0-linux-x86_64.run");
    // The downloaded copy is byte for byte what the server served.
    EXPECT_EQ(test::read_text(installer_path_), b.bytes);
    // The self-extracting installer hands what follows "--" to its set-up script: where to leave
    // a reason, and the downloaded file it removes once it has run.
    EXPECT_EQ(test::read_text(marker),
              installer_path_.string() + "\n--\n--passive\n--update\n--restart\n--report\n" +
                  (tmp_ / "update-failure.txt").string() + "\n--downloaded\n" +
                  installer_path_.string() + "\n--args\n--shell-arg\n");
}

// Neither a tampered installer nor a 404 reaches any step: events stay empty, the core keeps
// answering, the release stays pending, and the download folder is left empty.
TEST_F(UpdateInstall, AFailedDownloadOrSignatureLeavesTheCoreRunning) {
    const auto retried_marker = tmp_ / "retried.txt";
    const Build good = installer_build(retried_marker);
    std::string tampered = good.bytes;
    // Changing one byte keeps the size but makes the good signature fail.
    tampered[100] ^= 0x20;
    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        json route;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"tampered installer", tampered, good.signature, json::object(),
         "The update was not installed: the signature does not match the downloaded installer"},
        {"missing installer",
         good.bytes,
         good.signature,
         {{"status", 404}},
         "The update was not installed: the download failed with HTTP 404"},
    };
    for (const auto& c : cases) {
        // Serves these bytes with this signature, so the tampered case is offered with a signature
        // that matches the good file.
        publish("3.2.0", {c.served, c.signature}, c.route);
        UpdateService* self = nullptr;
        UpdateService service(config(), steps(self));
        self = &service;
        ASSERT_TRUE(service.check()) << c.name;
        auto installed = service.install();
        ASSERT_FALSE(installed) << c.name;
        EXPECT_TRUE(installed.error().starts_with(c.reason)) << c.name << ": " << installed.error();
        // events() is shared across cases; since no case runs a step, it stays empty throughout.
        EXPECT_EQ(events(), std::vector<std::string>{}) << c.name;
        EXPECT_TRUE(core_answers()) << c.name;
        // Still remembered: a retry downloads again without a new check.
        EXPECT_TRUE(service.state().pending()) << c.name;
        // Nothing of the refused download is left behind.
        EXPECT_EQ(downloads(), std::vector<fs::path>{}) << c.name;
    }
    // The counters keep the last download's figures.
    UpdateService* self = nullptr;
    UpdateService service(config(), steps(self));
    self = &service;
    publish("3.2.0", {tampered, good.signature});
    ASSERT_TRUE(service.check());
    ASSERT_FALSE(service.install());
    // Even a refused download leaves its counters at the full size it received.
    EXPECT_EQ(service.progress().downloaded, tampered.size());
    EXPECT_EQ(service.progress().total, tampered.size());

    // Fixed on the server: the retry installs without a new check.
    const auto file = tmp_ / "served-3.2.0.run";
    // Overwrites the file behind the installer route, so the next install downloads the good bytes
    // and checks them against the remembered signature.
    test::write_file(file, good.bytes);
    auto retried = service.install();
    ASSERT_TRUE(retried) << retried.error();
    // The retry runs every step through to the exit.
    EXPECT_EQ(events().back(), "exit");
    EXPECT_TRUE(test::eventually([&] { return fs::exists(retried_marker); }));
}

// The installer passes its signature but cannot be executed. After the core is stopped, the failed
// start writes a failure note and the shell restarts instead of exiting; install itself reports
// success.
TEST_F(UpdateInstall, AnInstallerThatCannotStartRestartsTheShell) {
    // Verified, but not a program the system can run.
    publish("3.2.0", build(std::string(4096, '\x01')));
    UpdateService* self = nullptr;
    UpdateService service(config(), steps(self));
    self = &service;
    ASSERT_TRUE(service.check());
    auto installed = service.install();
    ASSERT_TRUE(installed) << "no failure text reaches the page: " << installed.error();
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[1], "start_installer");
    EXPECT_EQ(events()[2], "restart");
    // Nothing of the failed attempt is left in the download folder, and the next start learns
    // why.
    EXPECT_EQ(downloads(), std::vector<fs::path>{});
    // The note holds the system's reason followed by a newline.
    const std::string note = test::read_text(tmp_ / "update-failure.txt");
    EXPECT_TRUE(note.starts_with("the installer could not start: Exec format error")) << note;
    // A new service, as on the next start, reads the note and reports it after the prefix, with
    // the trailing newline dropped by substr.
    UpdateService next(config(), {});
    auto info = next.check();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->last_failure,
              "The update was not installed: " + note.substr(0, note.size() - 1));
}

// Runs twice: with the length announced, so total is known, and without it, so total stays 0.
// While a worker installs, the test thread samples progress every 5 ms and tries a second install
// mid-download, which must be refused.
TEST_F(UpdateInstall, ProgressGrowsWhileAThrottledDownloadRuns) {
    const auto marker = tmp_ / "installer-ran.txt";
    const Build b = installer_build(marker);
    for (const bool announced : {true, false}) {
        // Cleared directly while no install thread is running yet.
        events_.clear();
        // Removes the first round's marker so the wait below sees this round's installer.
        fs::remove(marker);
        // 16 KiB every 25 ms: the 256 KiB padding alone is 16 chunks, about 400 ms of downloading.
        publish("3.2.0", b, {{"chunkBytes", 16 * 1024}, {"delayMs", 25}, {"length", announced}});
        UpdateService* self = nullptr;
        UpdateService service(config(), steps(self));
        self = &service;
        ASSERT_TRUE(service.check());
        std::atomic<bool> done{false};
        // Written by the worker and read only after join.
        std::expected<void, std::string> installed;
        std::thread worker([&] {
            installed = service.install();
            done = true;
        });
        // What update_progress answers on the UI thread meanwhile.
        std::vector<Progress> seen;
        std::optional<std::expected<void, std::string>> overlapping;
        while (!done) {
            seen.push_back(service.progress());
            // The overlapping attempt is made only once, while the download is partial.
            if (!overlapping && seen.back().downloaded > 0 &&
                seen.back().downloaded < b.bytes.size()) {
                overlapping = service.install(); // a second installation meanwhile
            }
            std::this_thread::sleep_for(5ms);
        }
        worker.join();
        ASSERT_TRUE(installed) << installed.error();
        ASSERT_TRUE(overlapping && !*overlapping);
        EXPECT_EQ(overlapping->error(),
                  "The update was not installed: another installation is already under way");
        // Several different partial figures: the counters moved while the download ran.
        std::set<std::uint64_t> partial;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (i > 0) {
                // The downloaded figure never falls between samples.
                EXPECT_GE(seen[i].downloaded, seen[i - 1].downloaded);
            }
            if (seen[i].downloaded > 0 && seen[i].downloaded < b.bytes.size()) {
                partial.insert(seen[i].downloaded);
                // Partial samples show the full size as total only when the server announced the
                // length.
                EXPECT_EQ(seen[i].total, announced ? b.bytes.size() : 0u);
            }
        }
        // At least two distinct partial figures show the counter moving during the download, not
        // only at its end.
        EXPECT_GE(partial.size(), 2u) << "announced=" << announced;
        EXPECT_EQ(service.progress().downloaded, b.bytes.size());
        EXPECT_EQ(service.progress().total, announced ? b.bytes.size() : 0u);
        EXPECT_TRUE(test::eventually([&] { return fs::exists(marker); }));
        // Start the core again for the second round.
        if (announced) {
            // Round one's install stopped the core and round two's stop_core expects a running
            // one; after round two TearDown copes with no process.
            auto result = supervisor::start(
                core_, {.shell_dir = tmp_ / "install", .resource_dir = {}, .local_data_dir = {}},
                timings_);
            ASSERT_TRUE(result && std::holds_alternative<supervisor::CoreConnection>(*result));
        }
    }
}


// A version that is not newer never installs, even when one was remembered somehow.
TEST_F(UpdateInstall, NeverInstallsAVersionThatIsNotNewer) {
    // A remembered release that is not newer than the running version is refused before anything
    // is downloaded, even when it was remembered without a check.
    for (const std::string version : {"3.1.0-rc3", "3.0.0"}) {
        const Build b = build("installer", version);
        publish(version, b);
        UpdateService* self = nullptr;
        UpdateService service(config(), steps(self));
        self = &service;
        // Makes the release pending directly, without a check that would have refused it.
        service.state().remember(Release{.version = version,
                                         .url = server_->url("/tovra.run"),
                                         .signature = b.signature});
        auto installed = service.install();
        ASSERT_FALSE(installed) << version;
        EXPECT_EQ(installed.error(), "The update was not installed: " + version +
                                         " is not newer than the running 3.1.0-rc3");
        EXPECT_EQ(service.progress().downloaded, 0u);
        EXPECT_EQ(events(), std::vector<std::string>{});
    }
}

// A system package's shell shows updates but leaves installing them to the package manager.
TEST_F(UpdateInstall, ASystemPackageNeverInstallsAUserCopy) {
    // A system package's check still offers the release, but install refuses with advice to use
    // the package manager, before any step runs or the download folder is made.
    publish("3.2.0", installer_build(tmp_ / "never.txt"));
    auto cfg = config();
    cfg.install_kind = InstallKind::system_package;
    UpdateService* self = nullptr;
    UpdateService service(cfg, steps(self));
    self = &service;
    auto info = service.check();
    ASSERT_TRUE(info) << info.error();
    ASSERT_TRUE(info->release);
    EXPECT_EQ(info->install_kind, InstallKind::system_package);
    auto installed = service.install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "The update was not installed: this copy of Tovra was installed "
                                 "by the system's package manager; install the update through it");
    EXPECT_EQ(service.progress().downloaded, 0u);
    EXPECT_EQ(events(), std::vector<std::string>{});
    EXPECT_TRUE(core_answers());
    EXPECT_FALSE(fs::exists(tmp_ / "downloads"));
}

// The download's limits against the release server: each ends the download with its reason,
// leaves the core running and nothing in the download folder.
TEST_F(UpdateInstall, TransferLimitsEndTheDownload) {
    const Build b = installer_build(tmp_ / "never.txt");
    const std::string hop2 = server_->url("/hop2");
    // The plain-http address of the same installer, the last hop of the redirect chain.
    const std::string plain =
        "http://127.0.0.1:" + std::to_string(server_->port()) + "/tovra.run";
    struct Case {
        const char* name;
        json route;
        std::string url_path; // where the manifest points; /tovra.run unless set
        std::string reason;
        bool nothing_read;
    };
    // Four limits: the overall time limit (at 1 byte per 300 ms some 260 KiB could never arrive
    // within 1500 ms), an announced length over the cap (5 << 30 = 5368709120 against 1073741824),
    // an error status whose endless body is not read, and redirects that leave https on the second
    // hop.
    const std::vector<Case> cases{
        {"a trickle past the deadline",
         {{"chunkBytes", 1}, {"delayMs", 300}},
         "",
         "the download failed: it did not finish within 1500 ms",
         false},
        {"an announced length over the cap",
         {{"announce", std::uint64_t{5} << 30}},
         "",
         "the download failed: the server announced 5368709120 bytes, more than the limit of "
         "1073741824",
         true},
        {"an endless error body",
         {{"status", 404}, {"endless", true}, {"chunkBytes", 64 * 1024}},
         "",
         "the download failed with HTTP 404",
         true},
        {"https to https to http", json::object(), "/hop1", "the download failed: ", true},
    };
    // The chain: /hop1 to /hop2 over https, then /hop2 to /tovra.run over plain http.
    server_->serve("/hop1", {{"status", 302}, {"location", hop2}});
    server_->serve("/hop2", {{"status", 302}, {"location", plain}});
    for (const auto& c : cases) {
        publish("3.2.0", b, c.route);
        // Only the redirect case points the manifest elsewhere than /tovra.run.
        if (!c.url_path.empty()) {
            auto manifest = json{{"version", "3.2.0"},
                                 {"platforms",
                                  {{"linux-x86_64-run",
                                    {{"url", server_->url(c.url_path)},
                                     {"signature", b.signature}}}}}};
            server_->serve(kManifestPath, {{"body", manifest.dump()}});
        }
        auto cfg = config();
        cfg.download_limit = 1500ms;
        if (std::string(c.name) == "an endless error body") {
            // With 60 s the test ends quickly only if the download stops at the error status
            // instead of reading the body until the deadline.
            cfg.download_limit = 60s; // it must end at the headers, not at the deadline
        }
        UpdateService* self = nullptr;
        UpdateService service(cfg, steps(self));
        self = &service;
        ASSERT_TRUE(service.check()) << c.name;
        auto installed = service.install();
        ASSERT_FALSE(installed) << c.name;
        EXPECT_TRUE(installed.error().starts_with("The update was not installed: " + c.reason))
            << c.name << ": " << installed.error();
        // Cases refused at the headers or at a redirect read no body bytes.
        if (c.nothing_read) {
            EXPECT_EQ(service.progress().downloaded, 0u) << c.name;
        }
        EXPECT_EQ(events(), std::vector<std::string>{}) << c.name;
        EXPECT_TRUE(core_answers()) << c.name;
        EXPECT_EQ(downloads(), std::vector<fs::path>{}) << c.name;
    }
}

// A stop request on the token passed to install ends a running download with its own reason,
// before any step runs, and leaves no download behind.
TEST_F(UpdateInstall, AnExitingShellStopsTheDownload) {
    // 4 KiB every 50 ms keeps the download going for about three seconds, so the stop arrives
    // mid-way.
    publish("3.2.0", installer_build(tmp_ / "never.txt"), {{"chunkBytes", 4096}, {"delayMs", 50}});
    UpdateService* self = nullptr;
    UpdateService service(config(), steps(self));
    self = &service;
    ASSERT_TRUE(service.check());
    std::stop_source closing;
    std::expected<void, std::string> installed;
    std::thread worker([&] { installed = service.install(closing.get_token()); });
    // Waits for the first bytes so the stop lands during the transfer.
    ASSERT_TRUE(test::eventually([&] { return service.progress().downloaded > 0; }));
    closing.request_stop();
    worker.join();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
              "The update was not installed: the download failed: it was stopped because Tovra is "
              "closing");
    EXPECT_EQ(events(), std::vector<std::string>{});
    EXPECT_EQ(downloads(), std::vector<fs::path>{});
}

// A download folder from which programs cannot start is passed over before the core is stopped,
// so an unstartable installer never makes the shell restart in a loop.
TEST_F(UpdateInstall, ANoexecFolderIsReportedNotLoopedOn) {
    // A noexec download root is found out and reported before the core is stopped. Given a second
    // root, the installer goes there instead and the first root is left empty.
    const auto noexec = tmp_ / "noexec";
    fs::create_directories(noexec);
    // Mounting needs privileges; without them the test is skipped.
    if (mount("tmpfs", noexec.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=4m") != 0) {
        GTEST_SKIP() << "cannot mount a noexec tmpfs here (" << std::strerror(errno)
                     << "); this needs root or a user namespace";
    }
    // Detaches the mount at scope exit, even when an assertion returns early.
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{noexec};

    // Started directly from there, the system refuses, and the reason says so.
    const auto file = noexec / "tovra-3.2.0-linux-x86_64.run";
    test::write_file(file, "#!/bin/sh\nexit 0\n");
    // Started straight from the noexec mount, the system's refusal comes back as its error text.
    auto started = platform::start_installer(file, std::vector<std::string>{});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Permission denied");
    fs::remove(file);

    const auto marker = tmp_ / "installer-ran.txt";
    publish("3.2.0", installer_build(marker));
    auto cfg = config();
    cfg.download_roots = {noexec / "updates"};
    {
        UpdateService* self = nullptr;
        UpdateService service(cfg, steps(self));
        self = &service;
        ASSERT_TRUE(service.check());
        auto installed = service.install();
        ASSERT_FALSE(installed);
        // The reason names the refused root and why it was passed over.
        EXPECT_EQ(installed.error(), "The update was not installed: no folder to download the "
                                     "installer into (" +
                                         (noexec / "updates").string() +
                                         " does not allow programs to start (it is mounted "
                                         "noexec))");
        EXPECT_EQ(events(), std::vector<std::string>{});
        EXPECT_TRUE(core_answers());
    }
    // With another folder to go to, the installation goes on from there.
    cfg.download_roots = {noexec / "updates", tmp_ / "downloads"};
    UpdateService* self = nullptr;
    UpdateService service(cfg, steps(self));
    self = &service;
    ASSERT_TRUE(service.check());
    auto installed = service.install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installer_path_.parent_path().parent_path(), tmp_ / "downloads");
    EXPECT_TRUE(test::eventually([&] { return fs::exists(marker); }));
    // Nothing was left in the noexec root that was passed over.
    EXPECT_TRUE(fs::is_empty(noexec / "updates"));
}

// What an earlier run's installer left is shown until this run's own installation replaces it;
// leftovers of earlier downloads go with the next download.
TEST_F(UpdateInstall, TheLastFailureShowsUntilTheRealResult) {
    // A note left by an earlier run's installer, and a folder left by an earlier download.
    test::write_file(tmp_ / "update-failure.txt", "the installer stopped: no space left\n");
    fs::create_directories(tmp_ / "downloads" / "tovra-update-old1");
    test::write_file(tmp_ / "downloads" / "tovra-update-old1" / "tovra-3.1.9-linux-x86_64.run",
                     "left over");
    const auto marker = tmp_ / "installer-ran.txt";
    publish("3.2.0", installer_build(marker), {{"status", 404}});
    UpdateService* self = nullptr;
    UpdateService service(config(), steps(self));
    self = &service;
    // Constructing the service reads the note and removes its file at once.
    EXPECT_FALSE(fs::exists(tmp_ / "update-failure.txt")); // read once, then gone
    // The earlier failure shows on repeated checks until this run's own installation gives a
    // result.
    for (int i = 0; i < 2; ++i) {
        auto info = service.check();
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ(info->last_failure,
                  "The update was not installed: the installer stopped: no space left");
    }
    auto installed = service.install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "The update was not installed: the download failed with HTTP 404");
    // The old download folder went with this download attempt, even though the attempt failed.
    EXPECT_EQ(downloads(), std::vector<fs::path>{});
    auto info = service.check();
    ASSERT_TRUE(info) << info.error();
    // This run's own result has replaced the earlier failure, so a check reports none.
    EXPECT_EQ(info->last_failure, std::nullopt);
}

} // namespace
} // namespace tovra::updates
