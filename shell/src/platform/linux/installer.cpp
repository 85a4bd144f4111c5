#include "platform/installer.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tovra::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInstallerName = "tovra-installer.run";

std::string system_error(int err) {
    return std::strerror(err);
}

bool write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// posix_spawn's attributes and file actions, released however the launch ends.
struct SpawnSettings {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool ready = false;

    SpawnSettings() {
        const bool attr_ok = posix_spawnattr_init(&attr) == 0;
        const bool actions_ok = posix_spawn_file_actions_init(&actions) == 0;
        ready = attr_ok && actions_ok;
        if (!ready) {
            if (attr_ok) {
                posix_spawnattr_destroy(&attr);
            }
            if (actions_ok) {
                posix_spawn_file_actions_destroy(&actions);
            }
        }
    }
    ~SpawnSettings() {
        if (ready) {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
        }
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

} // namespace

updates::InstallerKind installer_kind() {
    return updates::InstallerKind::makeself;
}

std::expected<void, std::string> start_detached(const fs::path& program,
                                                std::span<const std::string> args) {
    std::vector<std::string> storage{program.string()};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    SpawnSettings settings;
    if (!settings.ready) {
        return std::unexpected(system_error(ENOMEM));
    }
    posix_spawnattr_t& attr = settings.attr;
    posix_spawn_file_actions_t& actions = settings.actions;

    // Its own session, so it outlives the shell and the shell's terminal; default signal
    // handling and an empty mask whatever the shell's threads had set.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Nothing of the shell's but the standard streams; it asks no questions, so no input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t pid = -1;
    // The C library reports a failed exec as this call's error. A file written a moment ago can
    // be briefly "busy" while a fork made by another thread still holds it open.
    int err = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
        if (err != ETXTBSY) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (err != 0) {
        return std::unexpected(system_error(err));
    }
    return {};
}

std::expected<fs::path, std::string> start_installer(std::span<const std::byte> installer,
                                                     std::span<const std::string> args,
                                                     std::optional<fs::path> temp_root) {
    std::error_code ec;
    const fs::path root = temp_root ? *temp_root : fs::temp_directory_path(ec);
    if (ec) {
        return std::unexpected(ec.message());
    }
    // mkdtemp makes the folder 0700: nobody else can swap the verified file before it runs.
    std::string pattern = (root / "tovra-update-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(system_error(errno));
    }
    const fs::path folder = pattern;
    const fs::path file = folder / kInstallerName;
    const auto give_up = [&folder](int err) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return std::unexpected(system_error(err));
    };

    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        return give_up(errno);
    }
    const bool written = write_all(fd, installer);
    const int write_err = errno;
    if (close(fd) != 0 || !written) {
        return give_up(written ? errno : write_err);
    }
    if (auto started = start_detached(file, args); !started) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return std::unexpected(started.error());
    }
    return file;
}

std::optional<fs::path> executable_path() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        return std::nullopt;
    }
    return exe;
}

} // namespace tovra::platform
