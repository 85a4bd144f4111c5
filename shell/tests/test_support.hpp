#pragma once

// Small helpers shared by the shell's process-level tests, on Linux and on Windows.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace tovra::test {

// A fresh folder under the system's temporary folder, only for this user, removed at the end of
// the test.
class TempDir {
  public:
    TempDir() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ =
                base / ("tovra-test-" + std::to_string(random()) + "-" + std::to_string(random()));
            // False, without an error, when the name is taken: then another one is tried.
            if (std::filesystem::create_directory(path_)) {
                break;
            }
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

  private:
    std::filesystem::path path_;
};

// The file's bytes; what could be read when it vanishes or fails part-way (empty when it cannot be
// opened). Never throws: libstdc++'s file streams throw from a read error, and the files these
// tests read (a process's /proc entries above all) vanish exactly when the tests wait for them to.
inline std::string read_text(const std::filesystem::path& p) {
#ifdef _WIN32
    std::FILE* opened = ::_wfopen(p.c_str(), L"rb");
#else
    std::FILE* opened = std::fopen(p.c_str(), "rb");
#endif
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(opened, &std::fclose);
    std::string out;
    if (!file) {
        return out;
    }
    char buf[4096];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, file.get());
        out.append(buf, n);
        if (n < sizeof buf) {
            return out;
        }
    }
}

#ifndef _WIN32
// The text of /proc/<pid>/stat, or nothing when the process is gone (also when it goes between
// the open and the read, which answers ESRCH).
inline std::string proc_stat(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buf[1024];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// True while the process exists and is not a zombie.
inline bool alive(pid_t pid) {
    const std::string stat = proc_stat(pid);
    // "pid (comm) S ...": comm may hold anything, so the state follows the last ')'.
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}
#endif

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

} // namespace tovra::test
