// The desktop shell's process entry: single instance, the window, the core supervisor, the exit.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/command_line.hpp"
#include "app/folders.hpp"
#include "app/identity.hpp"
#include "app/shell_context.hpp"
#include "app/worker_pool.hpp"
#include "bridge/dispatcher.hpp"
#include "crash/shell_client.hpp"
#include "platform/event_loop.hpp"
#include "platform/installer.hpp"
#include "platform/opener.hpp"
#include "platform/single_instance.hpp"
#include "platform/window.hpp"
#include "supervisor/core_state.hpp"
#include "supervisor/supervisor.hpp"
#include "updates/build_config.hpp"
#include "updates/shell_updates.hpp"

namespace {

using namespace tovra;

#ifdef TOVRA_DANGEROUS_ALLOW_DEV_SERVER_ORIGIN
constexpr bool kDevServer = true;
#else
constexpr bool kDevServer = false;
#endif
constexpr const char* kAppStartUri = "tovra://localhost/index.html";
constexpr const char* kDevServerUri = "http://localhost:1420/";

platform::Handover this_start(int argc, char** argv) {
    platform::Handover h;
    std::error_code ec;
    h.cwd = std::filesystem::current_path(ec).string();
    h.args.assign(argv + 1, argv + argc);
    return h;
}

// The exit steps: stop the core's whole tree, then let queued crash reports go. Both the exit
// request and the exit itself come here; the second finds nothing left to do.
void exit_steps(supervisor::Core& core, const app::Timings& timings) {
    static bool flushed = false;
    if (auto process = core.take_process()) {
        supervisor::stop(*process);
    }
    if (!flushed) {
        flushed = true;
        crash::flush_crash_reporting(timings.crash_flush);
    }
}

} // namespace

// Apart from --help and --version, command-line arguments are read by nobody: WebKitWebDriver's
// "--automation" and anything else is accepted and ignored (a second start only hands them over).
int main(int argc, char** argv) {
    // Informational options answer before anything else: no window, no core, no hand-over.
    const std::span<char* const> args(argv + (argc > 0 ? 1 : 0), argc > 1 ? argc - 1 : 0);
    if (const auto mode = app::start_mode(args); mode != app::StartMode::run) {
        const auto text = mode == app::StartMode::print_version
                              ? app::version_text()
                              : app::help_text(app::Folders::of_this_user());
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // 1. Single instance.
    auto instance = platform::SingleInstance::acquire(std::string(app::kIdentifier),
                                                            this_start(argc, argv));
    if (instance->role() == platform::SingleInstance::Role::handed_over) {
        return 0;
    }

    // 2-4. Opener, shared state and commands. The state outlives main(): the detached supervisor
    // and worker threads may still touch it while the process ends, so it is never destroyed.
    auto* core = std::make_unique<supervisor::Core>().release();
    auto* workers = std::make_unique<app::WorkerPool>(3).release();
    const auto folders = app::Folders::of_this_user();
    auto* context = std::make_unique<app::ShellContext>(app::ShellContext{
                                                            .core = *core,
                                                            .timings = {},
                                                            .run_on_ui = platform::run_on_ui,
                                                            .run_on_worker =
                                                                [workers](auto task) {
                                                                    workers->post(std::move(task));
                                                                },
                                                            .open_uri = platform::open_uri,
                                                            .config_dir = folders.config,
                                                        })
                        .release();
    // The updater ends the shell through the event loop's normal exit, asking for a restart when
    // the installer would not start.
    static std::atomic<bool> restart_after_exit{false};
    const std::vector<std::string> shell_args(argv + 1, argv + argc);
    context->updates =
        updates::make_shell_updates(updates::updater_config(), *core, shell_args, [](bool restart) {
            restart_after_exit = restart;
            platform::run_on_ui(platform::quit_event_loop);
        }).release();
    const auto dispatcher = bridge::make_dispatcher(*context);

    // 5. The application and its window "main".
    if (auto ok = platform::init_window_system(app::kIdentifier); !ok) {
        std::fprintf(stderr, "error while building the Tovra desktop app: %s\n",
                     ok.error().c_str());
        return 1;
    }
    platform::WindowOptions options{
        .label = std::string(app::kMainWindowLabel),
        .title = std::string(app::kProductName),
        .start_uri = kDevServer ? kDevServerUri : kAppStartUri,
        .app_origins = {"tovra://localhost"},
        .storage_dir = folders.web_storage,
        .cache_dir = folders.web_cache,
        .automation = [] {
            const char* v = std::getenv("TOVRA_AUTOMATION");
            return v && std::string(v) == "1";
        }(),
        .developer_tools = kDevServer,
    };
    if (kDevServer) {
        options.app_origins.push_back("http://localhost:1420");
    }
    auto window = platform::create_main_window(options, *dispatcher);
    if (!window) {
        std::fprintf(stderr, "error while building the Tovra desktop app: %s\n",
                     window.error().c_str());
        return 1;
    }
    if (instance->role() == platform::SingleInstance::Role::first) {
        // The hand-over's contents are not used: a later start only brings the window forward.
        instance->listen([w = window->get()](platform::Handover) { w->restore_show_focus(); });
    }

    const auto request_exit = [core, context] {
        exit_steps(*core, context->timings);
        platform::quit_event_loop();
    };
    (*window)->on_close(request_exit);
    platform::on_exit_signal(request_exit);

    // 6. Set-up: crash reporting, folders, and the core supervisor on a thread of its own.
    const auto crash_state = crash::start_crash_reporting(folders.config);
    const supervisor::StartInputs inputs{
        .shell_dir = folders.shell,
        .resource_dir = folders.resources,
        .local_data_dir = folders.local_data,
        .telemetry = crash_state.dsn.has_value(),
    };
    try {
        std::thread([core, inputs, timings = context->timings] {
            supervisor::run(*core, inputs, timings);
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "tovra: could not start the core supervisor: %s\n", e.what());
        return 1;
    }

    // 7. The event loop, then the exit.
    platform::run_event_loop();
    exit_steps(*core, context->timings);
    // Detached threads may still be inside a command; end without tearing down what they use.
    window->reset();
    instance.reset();
    if (restart_after_exit) {
        // Started only now that the single-instance lock is free, or it would hand over to us.
        std::expected<void, std::string> started = std::unexpected("its executable is unknown");
        if (const auto self = platform::executable_path()) {
            started = platform::start_detached(*self, shell_args);
        }
        if (!started) {
            std::fprintf(stderr, "tovra: could not start again: %s\n", started.error().c_str());
        }
    }
    std::fflush(nullptr);
    std::_Exit(0);
}
