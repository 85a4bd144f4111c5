#pragma once

#include "shell_context.hpp"
#include "bridge/caller_check.hpp"
#include "bridge/command_declarations.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/permissions.hpp"
#include "commands/opener_allowlist.hpp"
#include "crash/build_config.hpp"
#include "crash/reporter.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovra::bridge {

inline constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
inline constexpr std::string_view kShowNotification = "show_notification";
inline constexpr std::string_view kSaveIncidentReportPdf = "save_incident_report_pdf";
inline constexpr std::string_view kForeignCaller = "Only Tovra's own pages may call the shell.";
inline constexpr std::string_view kUpdatesUnavailable = "Updates are not available in this build.";

// This build's settings by default; tests replace what they need to.
struct DispatcherOptions {
    crash::Reporter* reporter = nullptr;  // nullptr: the shell's own client
    std::optional<std::string> build_dsn; // nullopt: this build's DSN
    std::optional<bool> do_not_track;     // nullopt: this computer's environment
    std::string opener_allow_list{commands::kBuildOpenerAllowList};
    bool dangerous_allow_dev_server_origin = kDangerousAllowDevServerOriginByDefault;
    // Where saved reports go; nullopt: this computer's download folder.
    std::optional<std::filesystem::path> download_dir;
};

// Every command of the shell, as the dispatcher runs them.
std::vector<CommandDeclaration> shell_commands(ShellContext& ctx,
                                               const DispatcherOptions& options);

// What each window may call: exactly the commands declared for it, and the updater's own
// commands never, whatever a declaration says.
PermissionTable permissions_of(std::span<const CommandDeclaration> commands);

std::unique_ptr<Dispatcher> make_dispatcher(ShellContext& ctx, DispatcherOptions options);

// update_check, update_progress and update_install on the context's updater; each answers
// that updates are not available when the context has none.
std::vector<CommandDeclaration> update_commands(ShellContext& ctx);

} // namespace tovra::bridge
