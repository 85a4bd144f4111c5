/*
 * Starts downloaded installers and other programs as detached processes, and works out where
 * updates go and how this copy was installed. start_installer makes the file executable and hands
 * it to start_detached. start_detached launches through posix_spawn in a new session with default
 * signals, stdin from /dev/null and no descriptors above stderr. install_kind_of sorts an
 * executable path into system package, user installer copy or build folder. The folder helpers
 * build update locations under the user cache folder and the runtime folder, and
 * ensure_private_folder and allows_programs check such a folder before it is used.
 */
#include "platform/installer.hpp"

#include "app/identity.hpp"
#include "platform/folders.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <cstdlib>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tovra::platform {

namespace fs = std::filesystem;

namespace {

// strerror's text for an errno value, copied into a string for the error side of the results.
std::string system_error(int err) {
    return std::strerror(err);
}

// posix_spawn's attributes and file actions, released however the launch ends.
struct SpawnSettings {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    // True only when both init calls succeeded. The destructor frees the pair only then; a pair
    // that is half built is freed in the constructor instead.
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

InstallerKind installer_kind() {
    // Always the makeself kind on this platform.
    return InstallerKind::makeself;
}

std::expected<void, std::string> start_detached(const fs::path& program,
                                                std::span<const std::string> args) {
    // storage owns the strings and argv holds pointers into them, ending with the null that exec
    // requires. For example, program /tmp/x with args {"--quiet"} gives argv {"/tmp/x", "--quiet",
    // null}. storage does not grow after the pointers are taken, so they stay valid.
    std::vector<std::string> storage{program.string()};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    SpawnSettings settings;
    if (!settings.ready) {
        // A failure of either init call is reported as ENOMEM.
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
    // Every descriptor from 3 upward is closed in the child, so the shell's sockets and files do
    // not pass into the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t pid = -1;
    // The C library reports a failed exec as this call's error. A file written a moment ago can
    // be briefly "busy" while a fork made by another thread still holds it open.
    int err = 0;
    // At most five tries, 50 ms apart. Any result other than ETXTBSY ends the loop, success
    // included.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // posix_spawn does not search PATH, so a relative program path is resolved against the
        // current folder.
        err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
        if (err != ETXTBSY) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (err != 0) {
        return std::unexpected(system_error(err));
    }
    // Success means only that the program started. It is not waited for, and its pid is dropped.
    return {};
}

std::expected<void, std::string> start_installer(const fs::path& file,
                                                 std::span<const std::string> args) {
    // 0700 lets the owner read, write and run the file, and gives group and others nothing. If
    // chmod fails, the launch stops.
    if (chmod(file.c_str(), 0700) != 0) {
        return std::unexpected(system_error(errno));
    }
    return start_detached(file, args);
}

InstallKind install_kind_of(const fs::path& exe, const fs::path& home) {
    // Lexical normalising removes . and .. parts, so /opt/x/../../home/u/tovra is judged as
    // /home/u/tovra. Symlinks are not followed.
    const std::string path = exe.lexically_normal().string();
    if (path.starts_with("/usr/") || path.starts_with("/opt/")) {
        return InstallKind::system_package;
    }
    std::error_code ec;
    // The user installer's copy sits at ~/.local/lib/<identifier>/tovra.
    const fs::path user_copy =
        (home / ".local" / "lib" / std::string(app::kIdentifier) / "tovra").lexically_normal();
    // The copy counts only with an installed-files list beside it. An empty home never matches,
    // and a failed check reads as false.
    if (!home.empty() && exe.lexically_normal() == user_copy &&
        fs::is_regular_file(user_copy.parent_path() / "installed-files", ec)) {
        return InstallKind::user_installer;
    }
    // Everything else, including a path that cannot be classified, counts as a build folder.
    return InstallKind::build_folder;
}

InstallKind install_kind() {
    const auto exe = executable_path();
    const char* home = std::getenv("HOME");
    if (!exe) {
        return InstallKind::build_folder;
    }
    // When there is no executable path, or HOME is not absolute, no user copy can be recognised.
    return install_kind_of(*exe, home && home[0] == '/' ? fs::path(home) : fs::path());
}

std::vector<fs::path> update_download_roots() {
    std::vector<fs::path> roots;
    const std::string app(app::kIdentifier);
    if (const auto cache = user_cache_dir()) {
        // The cache root comes first and the runtime-folder root second, each only when it exists,
        // so the list may be empty.
        roots.push_back(*cache / app / "updates");
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        roots.push_back(fs::path(runtime) / (app + "-updates"));
    }
    return roots;
}

std::optional<fs::path> update_failure_note() {
    const auto cache = user_cache_dir();
    if (!cache) {
        return std::nullopt;
    }
    return *cache / std::string(app::kIdentifier) / "update-failure.txt";
}

std::expected<void, std::string> ensure_private_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    // Parents are created first and their errors ignored. An existing entry is accepted here and
    // checked below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(folder.string() + ": " + system_error(errno));
    }
    struct stat st {};
    // lstat rather than stat, so a symlink at this path is seen as a link and refused below
    // instead of being followed.
    if (lstat(folder.c_str(), &st) != 0) {
        return std::unexpected(folder.string() + ": " + system_error(errno));
    }
    // The entry must be a real directory owned by the effective user.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return std::unexpected(folder.string() + " is not a folder of this user");
    }
    // Any group or other permission bit (mask 0077) is cleared by resetting the mode to 0700. For
    // example, 0755 becomes 0700.
    if ((st.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        return std::unexpected(folder.string() + ": " + system_error(errno));
    }
    return {};
}

bool allows_programs(const fs::path& folder) {
    struct statvfs fs_info {};
    if (statvfs(folder.c_str(), &fs_info) != 0) {
        return false;
    }
    // ST_NOEXEC marks a file system mounted noexec, where programs cannot be run. A failed statvfs
    // also answers false.
    return (fs_info.f_flag & ST_NOEXEC) == 0;
}

// Unlike executable_dir, this keeps the full file path and accepts a path with no parent.
std::optional<fs::path> executable_path() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        return std::nullopt;
    }
    return exe;
}

} // namespace tovra::platform
