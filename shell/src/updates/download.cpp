/*
 * Prepares a private folder that allows programs to start, for one installer download, and streams
 * an HTTPS answer into a new file there while hashing it. DownloadFolder::make tries each root in
 * turn. It clears leftovers from earlier runs before it makes a fresh mkdtemp folder. The folder
 * object deletes that folder when destroyed unless its path has been cleared, which a move or
 * keep() does. download_to_file gives the request a sink that hashes, counts and writes each
 * chunk, then calls https_get and reports the hash and size once the file is closed.
 */
#include "updates/download.hpp"

#include "platform/installer.hpp"
#include "updates/minisign.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tovra::updates {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderPrefix = "tovra-update-";

// Earlier downloads an installer did not get to remove (it never started, or was stopped).
void remove_leftovers(const fs::path& root) {
    std::error_code ec;
    // Any error opening or stepping through the root ends the sweep quietly, so a failed cleanup
    // does not stop the folder from being made.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Only entries named with the prefix are removed, so other files in a shared cache root
        // stay.
        if (it->path().filename().string().starts_with(kFolderPrefix)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

// Closes the file however the download ends.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

} // namespace

std::expected<DownloadFolder, std::string>
DownloadFolder::make(const std::vector<fs::path>& roots) {
    std::string reasons;
    for (const auto& root : roots) {
        if (auto ready = platform::ensure_private_folder(root); !ready) {
            // Each failed root adds its reason, joined by "; ", so the final error lists every
            // root tried, in order.
            reasons += (reasons.empty() ? "" : "; ") + ready.error();
            continue;
        }
        if (!platform::allows_programs(root)) {
            reasons += (reasons.empty() ? "" : "; ") + root.string() +
                       " does not allow programs to start (it is mounted noexec)";
            continue;
        }
        remove_leftovers(root);
        // mkdtemp makes the folder 0700: nobody else can swap the verified file before it runs.
        std::string pattern = (root / (std::string(kFolderPrefix) + "XXXXXX")).string();
        // mkdtemp replaces the six X's in place, so pattern holds the created folder's path
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            reasons += (reasons.empty() ? "" : "; ") + root.string() + ": " + std::strerror(errno);
            continue;
        }
        return DownloadFolder(fs::path(pattern));
    }
    // The reasons are still empty only when roots was empty.
    if (reasons.empty()) {
        reasons = "this user has no cache or runtime folder";
    }
    return std::unexpected("no folder to download the installer into (" + reasons + ")");
}

DownloadFolder::DownloadFolder(DownloadFolder&& other) noexcept : path_(std::move(other.path_)) {
    // Clearing the source's path keeps its destructor from deleting the folder that this object
    // now owns.
    other.path_.clear();
}

DownloadFolder::~DownloadFolder() {
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
}

std::expected<DownloadedFile, std::string> download_to_file(HttpsGet request, const fs::path& file,
                                                            const TlsTrust& trust) {
    // O_EXCL and O_NOFOLLOW make open fail if the name already exists or is a symbolic link, so
    // the file written is one this call created.
    Fd out{open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) {
        return std::unexpected("the installer could not be saved: " + std::string(std::strerror(errno)));
    }
    FileHash hash;
    std::uint64_t size = 0;
    // The sink captures out, hash and size by reference. It is only called inside https_get below,
    // while they are alive.
    request.sink = [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
        hash.update(chunk);
        size += chunk.size();
        // write may accept only part of the chunk. The loop moves past what was written and
        // retries calls interrupted by a signal.
        while (!chunk.empty()) {
            const ssize_t n = write(out.fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A write that returns zero is reported with ENOSPC's text rather than errno's.
            if (n <= 0) {
                return "the installer could not be saved: " +
                       std::string(std::strerror(n < 0 ? errno : ENOSPC));
            }
            chunk = chunk.subspan(static_cast<std::size_t>(n));
        }
        return std::nullopt;
    };
    auto answer = https_get(request, trust);
    if (!answer) {
        return std::unexpected("the download failed: " + answer.error());
    }
    // https_get returns a non-2xx status as an answer, not an error, and none of that answer's
    // body reaches the file.
    if (answer->status < 200 || answer->status >= 300) {
        return std::unexpected("the download failed with HTTP " + std::to_string(answer->status));
    }
    // out.fd is cleared before close so the destructor does not close the descriptor a second
    // time. A failing close, which can report data that was not written, fails the download.
    const int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0) {
        return std::unexpected("the installer could not be saved: " + std::string(std::strerror(errno)));
    }
    return DownloadedFile{.file = file, .hash = hash.final(), .size = size};
}

} // namespace tovra::updates
