#include "platform/folders.hpp"

#include "platform/windows/plain_path.hpp"

#include <string>
#include <vector>

#include <windows.h>
// These build on windows.h.
#include <knownfolders.h>
#include <shlobj.h>

namespace tovra::platform {

namespace fs = std::filesystem;

namespace {

// Frees the folder text SHGetKnownFolderPath hands out.
struct CoTaskText {
    PWSTR text = nullptr;
    ~CoTaskText() { CoTaskMemFree(text); }
};

std::optional<fs::path> known_folder(const KNOWNFOLDERID& id) {
    CoTaskText folder;
    // KF_FLAG_DONT_VERIFY: a folder that does not exist yet is still the user's folder.
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &folder.text)) ||
        !folder.text || !*folder.text) {
        return std::nullopt;
    }
    return fs::path(win::plain_path(folder.text));
}

} // namespace

std::optional<fs::path> executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    // The name is cut to the buffer when it does not fit; grow until it does (32767 is the limit
    // of any path).
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return std::nullopt;
        }
        if (n < buffer.size()) {
            return fs::path(win::plain_path(std::wstring_view(buffer.data(), n)));
        }
        if (buffer.size() >= 32768) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<fs::path> executable_dir() {
    auto exe = executable_path();
    if (!exe || !exe->has_parent_path()) {
        return std::nullopt;
    }
    return exe->parent_path();
}

std::optional<fs::path> user_config_dir() { return known_folder(FOLDERID_RoamingAppData); }
std::optional<fs::path> user_data_dir() { return known_folder(FOLDERID_LocalAppData); }
// Windows keeps caches in the local application data as well.
std::optional<fs::path> user_cache_dir() { return known_folder(FOLDERID_LocalAppData); }
std::optional<fs::path> user_download_dir() { return known_folder(FOLDERID_Downloads); }

} // namespace tovra::platform
