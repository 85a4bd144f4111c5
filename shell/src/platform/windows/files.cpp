#include "platform/files.hpp"

#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

#include <algorithm>
#include <atomic>
#include <string>

namespace tovra::platform {

namespace fs = std::filesystem;
using win::Handle;

std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
    // A link (any reparse point) is opened as itself and then refused, so the read can never be
    // sent to a device, a pipe or another user's file.
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // One byte past the limit tells a file that is too large, even one that grows meanwhile.
    while (text.size() <= limit) {
        DWORD n = 0;
        const auto want = static_cast<DWORD>(std::min(sizeof buffer, limit + 1 - text.size()));
        if (!ReadFile(file.get(), buffer, want, &n, nullptr)) {
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        text.append(buffer, n);
    }
    return std::nullopt;
}

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view content) {
    // A name beside the file that nobody else holds: CREATE_NEW refuses one that exists.
    static std::atomic<unsigned> counter{0};
    fs::path temp;
    Handle file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temp = path;
        temp += L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++counter) + L".tmp";
        file.reset(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && GetLastError() != ERROR_FILE_EXISTS) {
            return std::unexpected(win::last_error_message());
        }
    }
    if (!file) {
        return std::unexpected(win::system_message(ERROR_FILE_EXISTS));
    }
    const auto fail = [&](DWORD err) -> std::expected<void, std::string> {
        file.reset();
        DeleteFileW(temp.c_str());
        return std::unexpected(win::system_message(err));
    };
    while (!content.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 20));
        if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr)) {
            return fail(GetLastError());
        }
        content.remove_prefix(written);
    }
    if (!FlushFileBuffers(file.get())) {
        return fail(GetLastError());
    }
    file.reset();
    // A rename replaces whatever stands at `path`, a link included, without opening it; the
    // write-through flag returns only once the rename is on disk.
    if (!MoveFileExW(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(GetLastError());
    }
    return {};
}

std::expected<void, CreateFailure> create_new_file(const fs::path& path) {
    // CREATE_NEW fails for any name in use, a link's included, without following it.
    const Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD err = GetLastError();
        return std::unexpected(CreateFailure{
            .taken = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS,
            .text = win::system_message(err),
        });
    }
    return {};
}

} // namespace tovra::platform
