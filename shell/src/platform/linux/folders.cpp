/*
 * Finds the running executable's folder and the user's config, data, cache and download folders,
 * each as an optional path. The three XDG folders come from xdg_dir, which uses its environment
 * variable when that holds an absolute path and otherwise joins a default onto home_dir. home_dir
 * uses HOME when it is absolute, or else the password entry of the real user id. A folder that
 * cannot be found gives nullopt, never a relative path.
 */
#include "platform/folders.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

namespace tovra::platform {

namespace fs = std::filesystem;

std::optional<fs::path> executable_dir() {
    std::error_code ec;
    // The kernel resolves /proc/self/exe to the running binary's absolute path, so its parent is
    // the executable's folder.
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty() || !exe.has_parent_path()) {
        return std::nullopt;
    }
    return exe.parent_path();
}

namespace {

std::optional<fs::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return fs::path(home);
    }
    // 16 KiB of scratch space for getpwuid_r's strings. An entry that does not fit makes the call
    // fail, and the result is nullopt.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
        result->pw_dir && *result->pw_dir == '/') {
        return fs::path(result->pw_dir);
    }
    return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are invalid
// and ignored), else the default under the home folder.
std::optional<fs::path> xdg_dir(const char* variable, const char* fallback) {
    if (const char* v = std::getenv(variable); v && *v == '/') {
        return fs::path(v);
    }
    auto home = home_dir();
    if (!home) {
        return std::nullopt;
    }
    return *home / fallback;
}

} // namespace

std::optional<fs::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> user_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> user_download_dir() {
    // GLib's special download folder is used when it is absolute; otherwise the folder is
    // ~/Downloads.
    if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg && *xdg == '/') {
        return fs::path(xdg);
    }
    if (auto home = home_dir()) {
        return *home / "Downloads";
    }
    return std::nullopt;
}

} // namespace tovra::platform
