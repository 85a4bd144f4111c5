/*
 * Builds the shell's command table and runs the web view's calls through it. declare_commands
 * makes one declaration per command, with the update commands appended; ShellDispatcher derives
 * the window permissions from that list and stores the declarations by name. dispatch checks, in
 * order, the caller's origin, that the command exists, the window's permission and the arguments.
 * It then runs the command deferred, inline, or on a worker whose outcome is handed back through
 * run_on_ui.
 */
#include "bridge/dispatcher.hpp"

#include "app/identity.hpp"
#include "bridge/dispatcher_options.hpp"
#include "commands/core_connection.hpp"
#include "commands/incident_report_pdf.hpp"
#include "commands/open_url.hpp"
#include "commands/show_notification.hpp"
#include "commands/telemetry.hpp"
#include "crash/shell_client.hpp"
#include "platform/folders.hpp"

#include <map>
#include <memory>

namespace tovra::bridge {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

Outcome failed(std::string_view text) {
    return std::unexpected(std::string(text));
}

// Runs a command, turning an escaped exception into a failure so the page always gets an answer.
Outcome run_guarded(const CommandDeclaration& spec, const json& args) {
    try {
        return spec.run(args);
    } catch (const std::exception&) {
        return failed("Tovra could not finish \"" + spec.name + "\".");
    }
}

// The same for a command that answers later: an exception before it answered is its answer.
void run_deferred_guarded(const CommandDeclaration& spec, const json& args, Reply reply) {
    // The flag is shared by every copy of once, including copies the command keeps for later, so a
    // second answer, or the catch's failure after an answer, is dropped.
    auto answered = std::make_shared<bool>(false);
    auto once = [answered, reply](Outcome outcome) {
        if (!*answered) {
            *answered = true;
            reply(std::move(outcome));
        }
    };
    try {
        spec.run_deferred(args, once);
    } catch (const std::exception&) {
        once(failed("Tovra could not finish \"" + spec.name + "\"."));
    }
}

std::vector<CommandDeclaration> declare_commands(ShellContext& ctx,
                                                 const DispatcherOptions& options) {
    // Each telemetry setting comes from options when it is set, otherwise from this build and
    // computer; env is then copied into each telemetry lambda.
    commands::TelemetryEnv env;
    env.config_dir = ctx.config_dir;
    env.build_dsn = options.build_dsn.value_or(std::string(crash::kBuildDsn));
    env.do_not_track = options.do_not_track.value_or(crash::do_not_track_set());
    env.reporter = options.reporter ? options.reporter : &crash::shell_reporter();
    env.close_limit = ctx.timings.crash_flush;
    // Shared so every copy of the open_url lambda reads the one allow list built here.
    auto allow = std::make_shared<const commands::OpenerAllowList>(options.opener_allow_list);

    std::vector<CommandDeclaration> table{
        {"core_connection",
         {},
         RunsOn::worker,
         [&ctx](const json&) -> Outcome {
             // Runs on a worker because it can wait up to connection_wait for the core; ctx is
             // captured by reference, so it must outlive the table.
             auto connection =
                 commands::core_connection(ctx.core, ctx.timings.connection_wait, ctx.stopping);
             if (!connection) {
                 return failed(connection.error());
             }
             return commands::to_json(*connection);
         }},
        {"telemetry",
         {},
         RunsOn::ui,
         [env](const json&) -> Outcome { return crash::to_json(commands::telemetry(env)); }},
        {"set_telemetry",
         {{"enabled", ArgType::boolean}},
         RunsOn::ui,
         [env](const json& args) -> Outcome {
             // at and get<bool> find what they need here because check_arguments already refused
             // calls without a boolean "enabled".
             auto state = commands::set_telemetry(env, args.at("enabled").get<bool>());
             if (!state) {
                 return failed(state.error());
             }
             return crash::to_json(*state);
         }},
        {std::string(kOpenUrl),
         {{"url", ArgType::string}},
         RunsOn::ui,
         [&ctx, allow](const json& args) -> Outcome {
             auto opened =
                 commands::open_url(*allow, ctx.open_uri, args.at("url").get<std::string>());
             if (!opened) {
                 return failed(opened.error());
             }
             return ordered_json(nullptr);
         }},
        {std::string(kShowNotification),
         {{"id", ArgType::string},
          {"title", ArgType::string},
          {"body", ArgType::string},
          {"target", ArgType::string}},
         RunsOn::ui,
         [&ctx](const json& args) -> Outcome {
             if (auto shown = commands::show_notification(ctx.notify, args); !shown) {
                 return failed(shown.error());
             }
             return ordered_json(nullptr);
         }},
        {.name = std::string(kSaveIncidentReportPdf),
         .args = {{"id", ArgType::string}},
         .runs_on = RunsOn::ui,
         .run_deferred =
             [&ctx, download_dir = options.download_dir](const json& args, Reply reply) {
                 commands::ReportPdfEnv env{
                     .print = ctx.print_to_pdf,
                     .download_dir = download_dir ? download_dir : platform::user_download_dir(),
                 };
                 commands::save_incident_report_pdf(env, args, std::move(reply));
             }},
    };
    // Update commands follow the built-in ones; the constructor's emplace keeps only the first of
    // two declarations with the same name.
    for (auto& spec : update_commands(ctx)) {
        table.push_back(std::move(spec));
    }
    return table;
}

class ShellDispatcher final : public Dispatcher {
  public:
    ShellDispatcher(ShellContext& ctx, DispatcherOptions options)
        : ctx_(ctx), dev_origin_(options.dangerous_allow_dev_server_origin) {
        // Permissions are taken before the loop below moves each declaration out of declared.
        auto declared = declare_commands(ctx, options);
        permissions_ = permissions_of(declared);
        for (auto& spec : declared) {
            // The name is copied first because spec is moved into the shared pointer in the same
            // call, and argument evaluation order is unspecified.
            auto name = spec.name;
            commands_.emplace(std::move(name),
                              std::make_shared<const CommandDeclaration>(std::move(spec)));
        }
    }

    void dispatch(const Caller& caller, std::string_view command, const json& args,
                  Reply reply) override {
        // A foreign caller gets the same sentence whatever command it names.
        if (!trusted_caller(caller, dev_origin_)) {
            reply(failed(kForeignCaller));
            return;
        }
        auto it = commands_.find(command);
        if (it == commands_.end()) {
            reply(failed("Tovra has no command \"" + std::string(command) + "\"."));
            return;
        }
        // Checked after the lookup, so an unknown name gets the "no command" sentence, not a
        // permission refusal.
        if (!permissions_.permits(caller.window_label, command)) {
            reply(failed("The window \"" + caller.window_label + "\" may not call \"" +
                         std::string(command) + "\"."));
            return;
        }
        const auto& spec = it->second;
        // Arguments are checked before every run path, so run and run_deferred can read their
        // declared keys with at and get.
        if (auto refusal = check_arguments(*spec, args)) {
            reply(failed(*refusal));
            return;
        }
        if (spec->run_deferred) {
            run_deferred_guarded(*spec, args, std::move(reply));
            return;
        }
        // Without a run_on_worker hook, worker commands also run inline here and block the caller
        // until they finish.
        if (spec->runs_on == RunsOn::ui || !ctx_.run_on_worker) {
            reply(run_guarded(*spec, args));
            return;
        }
        // The worker answers through the UI thread; the task keeps what it needs alive itself.
        auto run_on_ui = ctx_.run_on_ui;
        // spec is a shared pointer and args is copied into the task, so both outlive this call;
        // the reply moves on into run_on_ui's task and is called there.
        ctx_.run_on_worker([spec, args, reply = std::move(reply), run_on_ui]() mutable {
            auto outcome = run_guarded(*spec, args);
            run_on_ui([reply = std::move(reply), outcome = std::move(outcome)]() mutable {
                reply(std::move(outcome));
            });
        });
    }

  private:
    // A reference: the context must outlive the dispatcher and any command still running.
    ShellContext& ctx_;
    bool dev_origin_;
    PermissionTable permissions_;
    std::map<std::string, std::shared_ptr<const CommandDeclaration>, std::less<>> commands_;
};

} // namespace

std::vector<CommandDeclaration> shell_commands(ShellContext& ctx,
                                               const DispatcherOptions& options) {
    return declare_commands(ctx, options);
}

// Groups command names under each window they list, then gives every listed window the same denial
// of all "plugin:updater|" commands; a window no declaration lists gets no entry, so permits
// refuses it everything.
PermissionTable permissions_of(std::span<const CommandDeclaration> commands) {
    std::map<std::string, WindowPermissions> windows;
    for (const auto& command : commands) {
        for (const auto& window : command.windows) {
            windows[window].allow.push_back(command.name);
        }
    }
    PermissionTable table;
    for (auto& [window, permissions] : windows) {
        // Denials win over allows, so a declared command with that prefix is still refused.
        permissions.deny = {"plugin:updater|*"};
        table.set(window, std::move(permissions));
    }
    return table;
}

std::unique_ptr<Dispatcher> make_dispatcher(ShellContext& ctx, DispatcherOptions options) {
    return std::make_unique<ShellDispatcher>(ctx, std::move(options));
}

std::unique_ptr<Dispatcher> make_dispatcher(ShellContext& ctx) {
    return make_dispatcher(ctx, DispatcherOptions{});
}

} // namespace tovra::bridge
