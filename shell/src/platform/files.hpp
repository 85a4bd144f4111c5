#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::platform {

// The whole content of the regular file at `path` when it holds at most `limit` bytes. Nothing
// for a missing or unreadable file, a larger one, or anything that is not a regular file (a
// folder, a device such as /dev/zero, a pipe that would block). On Linux a link to a regular
// file is followed; on Windows a link (any reparse point) reads as nothing.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit);

// Replaces `path` with a new file holding exactly `content`: written beside it under another
// name, flushed to disk, then renamed over it, so a reader sees the old or the new content and a
// link at `path` is replaced rather than written through. The error is the system's text.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view content);

// Creates an empty file at `path` only when nothing has that name yet (not even a dangling link),
// so two writers can never pick the same name. The error is the system's text; `taken` is set
// when the name was in use.
struct CreateFailure {
    bool taken = false;
    std::string text;
};
std::expected<void, CreateFailure> create_new_file(const std::filesystem::path& path);

} // namespace tovra::platform
