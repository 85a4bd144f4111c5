#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tovra::platform {

// The file name a page's download is saved under: the last part of the name it suggests, with
// no path separators or control characters, never hidden, never "." or ".."; "download" when
// nothing is left.
std::string download_file_name(std::string_view suggested);

inline constexpr int kMaxDownloadSuffix = 9999;

// `folder / name` when that is free, else the first free "stem (1).ext", "stem (2).ext", …, so a
// download never replaces a file the user already has. After "(9999)" the search stops there.
std::filesystem::path
free_download_path(const std::filesystem::path& folder, std::string_view name,
                   const std::function<bool(const std::filesystem::path&)>& taken);

} // namespace tovra::platform
