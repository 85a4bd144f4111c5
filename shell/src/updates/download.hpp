#pragma once

#include "updates/https.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tovra::updates {

// A folder of its own for one downloaded installer, inside a private folder of the app. It is
// removed with everything in it when this goes, unless handed over to the installer with keep().
class DownloadFolder {
  public:
    // Made in the first of `roots` that may hold a private folder from which programs can start
    // (a root on a noexec mount is passed over); what earlier downloads left in it is removed
    // first. The error names the reason, for the user.
    static std::expected<DownloadFolder, std::string>
    make(const std::vector<std::filesystem::path>& roots);

    DownloadFolder(DownloadFolder&& other) noexcept;
    DownloadFolder& operator=(DownloadFolder&&) = delete;
    ~DownloadFolder();

    const std::filesystem::path& path() const { return path_; }
    // The installer removes it once it has run.
    void keep() { path_.clear(); }

  private:
    explicit DownloadFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

struct DownloadedFile {
    std::filesystem::path file;
    std::array<std::uint8_t, 64> hash{}; // BLAKE2b-512, what a minisign signature signs
    std::uint64_t size = 0;
};

// Downloads `request` into the new file `file` (this user alone may read it), hashing it as it is
// written, so the download is never held whole in memory. The request's sink is set here. An
// unsuccessful answer is a failure naming its HTTP status.
std::expected<DownloadedFile, std::string> download_to_file(HttpsGet request,
                                                            const std::filesystem::path& file,
                                                            const TlsTrust& trust);

} // namespace tovra::updates
