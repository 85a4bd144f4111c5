// The desktop shell's process entry: single instance, the window, the core supervisor, the exit.

#include "app/command_line.hpp"
#include "app/folders.hpp"
#include "app/identity.hpp"
#include "shell_context.hpp"
#include "app/worker_pool.hpp"
#include "bridge/dispatcher.hpp"
#include "host/window_host.hpp"
#include "crash/shell_client.hpp"
#include "platform/event_loop.hpp"
#include "platform/notifier.hpp"
#include "platform/opener.hpp"
#include "platform/single_instance.hpp"
#include "platform/window.hpp"
#include "supervisor/core_state.hpp"
#include "supervisor/supervisor.hpp"
#ifdef _WIN32
// The Windows build has no updater yet (it needs an HTTPS client and libsodium there): the
// update commands answer that updates are not available, and nothing asks for a restart.
#include "platform/windows/gui_program.hpp"
#else
#include "platform/installer.hpp"
#include "updates/build_config.hpp"
#include "updates/shell_updates.hpp"
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace tovra;
namespace fs = std::filesystem;

#ifdef TOVRA_DANGEROUS_ALLOW_DEV_SERVER_ORIGIN
constexpr bool kDevServer = true;
#else
constexpr bool kDevServer = false;
#endif
constexpr const char* kDevServerUri = "http://localhost:1420/";
// How long a long command may take to give up once the shell closes. A download that does not
// notice in time is not waited for: the process then ends without the rest of its teardown.
constexpr std::chrono::seconds kWorkerGrace{3};

// The exit steps: stop the core's whole tree, then let queued crash reports go. Both the exit
// request and the exit itself come here; the second finds nothing left to do.
class ExitSteps {
  public:
    ExitSteps(supervisor::Core& core, const app::Timings& timings)
        : core_(core), timings_(timings) {}

    void operator()() {
        if (auto process = core_.take_process()) {
            supervisor::stop(*process);
        }
        if (!flushed_) {
            flushed_ = true;
            crash::flush_crash_reporting(timings_.crash_flush);
        }
    }

  private:
    supervisor::Core& core_;
    const app::Timings& timings_;
    bool flushed_ = false;
};

// The web view's lasting storage. When its folders cannot be made (the data folder's place is
// taken by a file, say), the window still opens, with storage that lasts only for this run.
void choose_web_storage(const app::Folders& folders, platform::WindowOptions& options) {
    for (const auto& dir : {folders.web_storage, folders.web_cache}) {
        if (!dir) {
            return; // no user folders at all: nothing could be kept
        }
        std::error_code ec;
        fs::create_directories(*dir, ec);
        if (!ec && !fs::is_directory(*dir, ec)) {
            ec = std::make_error_code(std::errc::not_a_directory);
        }
        if (ec) {
            std::fprintf(stderr,
                         "tovra: cannot create %s (%s); settings made in the window last only "
                         "until Tovra closes\n",
                         dir->string().c_str(), ec.message().c_str());
            return;
        }
    }
    options.storage_dir = folders.web_storage;
    options.cache_dir = folders.web_cache;
}

// Everything the shell runs, owned here and ended in the reverse order when this returns: threads
// first, then what they used, the single-instance lock last. `restart` is set when the updater
// asks for a new shell to follow this one.
int run_shell(int argc, char** argv, bool& restart) {
    // One Tovra per user: a later start hands over to the first and ends.
    const auto instance = platform::SingleInstance::acquire(
        std::string(app::kIdentifier), platform::Handover::of_this_start(argc, argv));
    switch (instance->role()) {
    case platform::SingleInstance::Role::handed_over:
        return 0;
    case platform::SingleInstance::Role::not_answering:
        std::fprintf(stderr, "tovra: Tovra is already running but did not answer; not starting "
                             "a second one\n");
        return 1;
    case platform::SingleInstance::Role::first:
    case platform::SingleInstance::Role::standalone:
        break;
    }

    // The shared state (the core, the updater, the opener, notifications) and the bridge's
    // commands over it.
    supervisor::Core core;
    std::stop_source closing;
    const auto folders = app::Folders::of_this_user();
    ShellContext context{
        .core = core,
        .timings = {},
        .run_on_ui = platform::run_on_ui,
        .run_on_worker = {},
        .open_uri = platform::open_uri,
        .config_dir = folders.config,
        .stopping = closing.get_token(),
    };
    // The updater ends the shell through the event loop's normal exit, asking for a restart when
    // the installer would not start.
    std::atomic<bool> restart_after_exit{false};
#ifndef _WIN32
    const auto updater = updates::make_shell_updates(
        updates::updater_config(), core, std::vector<std::string>(argv + 1, argv + argc),
        [&restart_after_exit](bool again) {
            restart_after_exit = again;
            platform::run_on_ui(platform::quit_event_loop);
        });
    context.updates = updater.get();
#endif
    app::WorkerPool workers(3);
    context.run_on_worker = [&workers](std::function<void()> task) {
        workers.post(std::move(task));
    };
    // A click on a desktop notification brings the window forward on what it was about. Clicks
    // arrive only while the event loop runs, when the window exists.
    platform::MainWindow* clicked_window = nullptr;
    const auto notifier = platform::make_notifier(
        std::string(app::kIdentifier), [&clicked_window](const std::string& target) {
            if (!clicked_window) {
                return;
            }
            clicked_window->restore_show_focus({});
            if (!target.empty()) {
                clicked_window->open_notification(target);
            }
        });
    context.notify = [&notifier](const platform::DesktopNotification& notification) {
        return notifier->send(notification);
    };
    // Reports are printed from the window's page; calls come only once the window exists.
    platform::MainWindow* printing_window = nullptr;
    context.print_to_pdf =
        [&printing_window](const std::filesystem::path& file,
                           std::function<void(std::expected<void, std::string>)> done) {
            if (!printing_window) {
                done(std::unexpected(std::string("the window is not open")));
                return;
            }
            printing_window->print_to_pdf(file, std::move(done));
        };
    const auto dispatcher = bridge::make_dispatcher(context);

    // The window "main" with its web view.
    if (auto ok = platform::init_window_system(app::kIdentifier); !ok) {
        std::fprintf(stderr, "error while building the Tovra desktop app: %s\n",
                     ok.error().c_str());
        return 1;
    }
    platform::WindowOptions options{
        .label = std::string(app::kMainWindowLabel),
        .title = std::string(app::kProductName),
        .app_scheme = std::string(app::kAppScheme),
        .start_uri = kDevServer ? std::string(kDevServerUri)
                                : std::string(app::kAppOrigin) + std::string(app::kAppStartPath),
        .app_origins = {std::string(app::kAppOrigin)},
        .automation =
            [] {
                const char* v = std::getenv("TOVRA_AUTOMATION");
                return v && std::string(v) == "1";
            }(),
        .developer_tools = kDevServer,
    };
    if (kDevServer) {
        options.app_origins.push_back("http://localhost:1420");
    }
    choose_web_storage(folders, options);
    auto built = platform::create_main_window(
        options, host::window_host(*dispatcher, options.label, options.app_origins));
    if (!built) {
#ifdef _WIN32
        // Most often no WebView2 runtime: said in a message box too, since nobody reads the
        // standard error of a program started from the Start menu.
        platform::win::show_fatal_message(app::kProductName, built.error());
#else
        std::fprintf(stderr, "error while building the Tovra desktop app: %s\n",
                     built.error().c_str());
#endif
        return 1;
    }
    const std::unique_ptr<platform::MainWindow> window = std::move(*built);
    clicked_window = window.get();
    printing_window = window.get();
    // The hand-over's contents are not used: a later start only brings the window forward.
    const auto listening = instance->listen([&window](platform::Handover handover) {
        window->restore_show_focus(handover.activation_token);
    });

    ExitSteps exit_steps(core, context.timings);
    const auto request_exit = [&exit_steps] {
        exit_steps();
        platform::quit_event_loop();
    };
    window->on_close(request_exit);
    const platform::ExitSignalWatch exit_signals(request_exit);

    // Crash reporting, then the core supervisor on a thread of its own. It is not waited for; at
    // the exit it is told to stop, which ends a core still starting.
    const auto crash_state = crash::start_crash_reporting(folders.config);
    const supervisor::StartInputs inputs{
        .shell_dir = folders.shell,
        .resource_dir = folders.resources,
        .local_data_dir = folders.local_data,
        .telemetry = crash_state.dsn.has_value(),
    };
    std::jthread supervisor_thread;
    try {
        supervisor_thread = std::jthread([&core, inputs, &context, stop = closing.get_token()] {
            supervisor::run(core, inputs, context.timings, stop);
        });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "tovra: could not start the core supervisor: %s\n", e.what());
        return 1;
    }

    // The event loop, then the exit.
    platform::run_event_loop();
    exit_steps();
    closing.request_stop();
    supervisor_thread.join();
    // A core the supervisor put in place after the exit steps looked is stopped with `core`.
    exit_steps();
    if (!workers.stop_within(kWorkerGrace)) {
        std::fprintf(stderr, "tovra: a command was still running at the exit; ending without "
                             "waiting for it\n");
        std::fflush(nullptr);
        std::_Exit(0);
    }
    restart = restart_after_exit;
    return 0;
}

} // namespace

// Apart from --help and --version, command-line arguments are read by nobody: WebKitWebDriver's
// "--automation" and anything else is accepted and ignored (a second start only hands them over).
int main(int argc, char** argv) {
#ifdef _WIN32
    // A GUI program has no console; one started from a console writes into that console.
    platform::win::attach_parent_console();
#endif
    // Informational options answer before anything else: no window, no core, no hand-over.
    const std::span<char* const> args(argv + (argc > 0 ? 1 : 0), argc > 1 ? argc - 1 : 0);
    if (const auto mode = app::start_mode(args); mode != app::StartMode::run) {
        const auto text = mode == app::StartMode::print_version
                              ? app::version_text()
                              : app::help_text(app::Folders::of_this_user());
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    bool restart = false;
    const int code = run_shell(argc, argv, restart);
#ifndef _WIN32
    if (restart) {
        // Started only now that the single-instance lock is free, or it would hand over to us.
        std::expected<void, std::string> started = std::unexpected("its executable is unknown");
        if (const auto self = platform::executable_path()) {
            started =
                platform::start_detached(*self, std::vector<std::string>(argv + 1, argv + argc));
        }
        if (!started) {
            std::fprintf(stderr, "tovra: could not start again: %s\n", started.error().c_str());
        }
    }
#endif
    return code;
}
