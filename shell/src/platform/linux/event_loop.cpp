#include "platform/event_loop.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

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

void delete_task(gpointer data) {
    std::unique_ptr<Task> owned(static_cast<Task*>(data));
}

} // namespace

namespace {

// True when `dir` cannot serve as a folder: it, or a folder above it, is something else.
bool unusable_folder(const char* dir) {
    struct stat st {};
    if (::stat(dir, &st) == 0) {
        return !S_ISDIR(st.st_mode);
    }
    return errno == ENOTDIR;
}

// The web view's sandbox mounts folders under the user's base folders and cannot start at all when
// one of those is a file. The libraries of the window system then use their default folders; the
// variables themselves are left as they were, so the core still inherits them unchanged.
void steer_libraries_off_unusable_folders() {
    struct Base {
        const char* variable;
        const gchar* (*cache)();
    };
    for (const Base base : {Base{"XDG_DATA_HOME", g_get_user_data_dir},
                            Base{"XDG_CONFIG_HOME", g_get_user_config_dir},
                            Base{"XDG_CACHE_HOME", g_get_user_cache_dir}}) {
        const char* value = std::getenv(base.variable);
        if (!value || *value != '/' || !unusable_folder(value)) {
            continue;
        }
        const std::string kept = value;
        ::unsetenv(base.variable);
        base.cache(); // GLib reads the variable once and keeps the default from now on
        ::setenv(base.variable, kept.c_str(), 1);
    }
}

} // namespace

std::expected<void, std::string> init_window_system(std::string_view app_id) {
    const std::string id(app_id);
    // Before GTK starts: it reads the program name once for the window class.
    g_set_prgname(id.c_str());
    steer_libraries_off_unusable_folders();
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

struct ExitSignalWatch::Sources {
    Task handler;
    std::vector<guint> ids;
};

ExitSignalWatch::ExitSignalWatch(std::function<void()> handler)
    : sources_(std::make_unique<Sources>()) {
    sources_->handler = std::move(handler);
    const auto on_signal = [](gpointer data) -> gboolean {
        static_cast<Sources*>(data)->handler();
        return G_SOURCE_CONTINUE;
    };
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sources_->ids.push_back(g_unix_signal_add(sig, on_signal, sources_.get()));
    }
}

ExitSignalWatch::~ExitSignalWatch() {
    for (const guint id : sources_->ids) {
        g_source_remove(id);
    }
}

void run_event_loop() {
    g_main_loop_run(main_loop());
}

void quit_event_loop() {
    g_main_loop_quit(main_loop());
}

} // namespace tovra::platform
