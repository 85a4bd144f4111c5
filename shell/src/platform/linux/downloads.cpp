/*
 * Makes each download the page starts pick its own path: save_downloads_to_user_folder watches the
 * session for new downloads, on_download_started attaches a destination handler to each one, and
 * on_decide_destination picks a free name in the user's download folder.
 */
#include "platform/linux/downloads.hpp"

#include "platform/download_names.hpp"
#include "platform/folders.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tovra::platform {

namespace {

namespace fs = std::filesystem;

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const auto folder = user_download_dir();
    std::error_code ec;
    // The comma runs create_directories and then tests its error; an existing folder leaves ec
    // clear.
    if (!folder || (fs::create_directories(*folder, ec), ec)) {
        std::fprintf(stderr, "tovra: a download was cancelled: there is no download folder\n");
        webkit_download_cancel(download);
        return TRUE;
    }
    const fs::path target = free_download_path(
        *folder, download_file_name(suggested ? suggested : ""), [](const fs::path& p) {
            std::error_code e;
            // symlink_status makes a dangling link count as taken, and so does any error that
            // leaves the type unknown.
            return fs::symlink_status(p, e).type() != fs::file_type::not_found;
        });
    // This also refuses a file that appears under the chosen name after the check.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, target.c_str());
    return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

} // namespace

void save_downloads_to_user_folder(WebKitNetworkSession* session) {
    g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
}

} // namespace tovra::platform
