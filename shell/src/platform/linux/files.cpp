#include "platform/files.hpp"

#include "platform/linux/fd.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::platform {

namespace fs = std::filesystem;

namespace {

std::string system_error(int err) {
    return std::strerror(err);
}

// Writes all of `data`; false with errno set on failure.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
    // Non-blocking, so that opening a pipe put in the file's place does not wait for a writer.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // One byte past the limit tells a file that is too large, even one that grows meanwhile.
    while (text.size() <= limit) {
        const ssize_t n =
            ::read(fd.get(), buffer, std::min(sizeof buffer, limit + 1 - text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view content) {
    std::string temp = path.string() + ".XXXXXX";
    // mkostemp creates the file anew (O_EXCL) with a name nobody else holds.
    const Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        return std::unexpected(system_error(errno));
    }
    const auto fail = [&temp](int err) -> std::expected<void, std::string> {
        ::unlink(temp.c_str());
        return std::unexpected(system_error(err));
    };
    if (::fchmod(fd.get(), 0644) != 0 || !write_all(fd.get(), content) || ::fsync(fd.get()) != 0) {
        return fail(errno);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail(errno);
    }
    // The rename itself lasts only once the folder is flushed too; a failure here loses nothing
    // that was acknowledged before, so it is not reported.
    if (const Fd dir(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        dir) {
        ::fsync(dir.get());
    }
    return {};
}

} // namespace tovra::platform

namespace tovra::platform {

std::expected<void, CreateFailure> create_new_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        const int err = errno;
        return std::unexpected(CreateFailure{.taken = err == EEXIST, .text = std::strerror(err)});
    }
    ::close(fd);
    return {};
}

} // namespace tovra::platform
