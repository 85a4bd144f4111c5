#pragma once

#include "app/timings.hpp"
#include "platform/notifier.hpp"
#include "supervisor/core_state.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace tovra::updates {
class UpdateService;
}

namespace tovra {

// What the shell's commands may use: the wiring of one running shell, built once by main() beside
// this file and kept for the whole process.
struct ShellContext {
    supervisor::Core& core;
    app::Timings timings;
    // Runs a task on the UI thread (the GLib main context).
    std::function<void(std::function<void()>)> run_on_ui;
    // Runs a long task on the worker pool.
    std::function<void(std::function<void()>)> run_on_worker;
    // Hands a URI to the desktop's default handler; false when that failed.
    std::function<bool(const std::string& uri)> open_uri;
    // "$XDG_CONFIG_HOME/com.halvik.tovra"; empty when it cannot be determined.
    std::optional<std::filesystem::path> config_dir;
    // The updater and shared state `Updates`; without one, the update commands answer that
    // updates are not available.
    updates::UpdateService* updates = nullptr;
    // Requested when the shell closes: long commands stop waiting so their threads can end.
    std::stop_token stopping = {};
    // Hands a notification to the desktop; without one, `show_notification` says it cannot.
    std::function<std::expected<void, std::string>(const platform::DesktopNotification&)> notify;
    // Prints the window's page to a PDF file and calls back once; without one,
    // `save_incident_report_pdf` says saving a PDF is not available.
    std::function<void(const std::filesystem::path& file,
                       std::function<void(std::expected<void, std::string>)> done)>
        print_to_pdf;
};

} // namespace tovra
