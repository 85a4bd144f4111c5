#include "platform/event_loop.hpp"

#include <csignal>
#include <memory>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>

namespace tovra::platform {

namespace {

GMainLoop* main_loop() {
    static GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    return loop;
}

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { std::unique_ptr<Task> owned(static_cast<Task*>(data)); }

} // namespace

std::expected<void, std::string> init_window_system(std::string_view app_id) {
    const std::string id(app_id);
    // Before GTK starts: it reads the program name once for the window class.
    g_set_prgname(id.c_str());
    if (!gtk_init_check()) {
        return std::unexpected(std::string("the window system is not available (no display?)"));
    }
    gtk_window_set_default_icon_name(id.c_str());
    return {};
}

void run_on_ui(std::function<void()> task) {
    auto owned = std::make_unique<Task>(std::move(task));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, owned.release(), delete_task);
}

void on_exit_signal(std::function<void()> handler) {
    static Task stored;
    stored = std::move(handler);
    const auto cb = [](gpointer) -> gboolean {
        stored();
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, cb, nullptr);
    g_unix_signal_add(SIGINT, cb, nullptr);
}

void run_event_loop() { g_main_loop_run(main_loop()); }

void quit_event_loop() { g_main_loop_quit(main_loop()); }

} // namespace tovra::platform
