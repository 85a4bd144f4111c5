#pragma once

#include "updates/https.hpp"
#include "updates/installer_kind.hpp"
#include "updates/updates_state.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovra::updates {

inline constexpr std::string_view kCheckFailedPrefix = "Could not check for updates: ";
inline constexpr std::string_view kCheckFirst = "Check for updates first.";
inline constexpr std::string_view kNotInstalledPrefix = "The update was not installed: ";
// Why a system package's shell never installs an update itself: a per-user copy would hide the
// package and outlive its removal.
inline constexpr std::string_view kThroughPackageManager =
    "this copy of Tovra was installed by the system's package manager; install the update "
    "through it";

// The updater's settings, fixed when the shell is built (see build_config.hpp).
struct UpdaterConfig {
    std::string manifest_url;         // https only
    std::string public_key;           // the minisign key file's text in base64
    std::string running_version;      // "3.1.0-rc3"
    std::vector<std::string> targets; // manifest platform keys, most specific first
    TlsTrust trust = TlsTrust::system();
    InstallerKind installer_kind = InstallerKind::makeself;
    InstallKind install_kind = InstallKind::user_installer;
    // Private folders a download may go to, in order of preference (see DownloadFolder).
    std::vector<std::filesystem::path> download_roots;
    // Where an update that failed once the shell had gone leaves its reason; read (and removed)
    // when the service starts. Nothing: no such reasons.
    std::filesystem::path failure_note;
    std::uint64_t max_manifest_bytes = 1 << 20;
    std::chrono::milliseconds manifest_limit{std::chrono::seconds(60)};
    // Downloads go to a file, hashed as they arrive; a longer one (announced or received) is
    // refused, and one that takes longer than the limit is ended.
    std::uint64_t max_installer_bytes = std::uint64_t{1} << 30;
    std::chrono::milliseconds download_limit{std::chrono::minutes(30)};
};

// What an installation needs from the rest of the shell.
struct InstallSteps {
    // Takes the core out of `Core` and stops its whole tree.
    std::function<void()> stop_core;
    // Starts the verified installer (a file in a private folder) detached; `hand_over` tells it
    // where to leave a reason and which file to remove once it has run.
    std::function<std::expected<void, std::string>(const std::filesystem::path& installer,
                                                   const HandOver& hand_over)>
        start_installer;
    // Ends the shell through its exit path; with `restart`, a new process of the shell follows.
    std::function<void(bool restart)> exit_app;
};

// The result of a check: the running version, and the newer release when there is one.
struct UpdateInfo {
    std::string current;
    std::optional<Release> release;
    InstallKind install_kind = InstallKind::user_installer;
    // Why the last installation, in an earlier run, failed after the shell had gone; kept until
    // an installation of this run gives the real result.
    std::optional<std::string> last_failure;
};

struct Progress {
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
};

class UpdateService {
  public:
    UpdateService(UpdaterConfig config, InstallSteps steps);

    // Fetches the manifest and remembers what it offers. On failure the text is the user's
    // sentence and the remembered update stays as it was.
    std::expected<UpdateInfo, std::string> check(std::stop_token stop = {});

    // The two counters, without a lock.
    Progress progress() const;

    // Downloads and verifies the remembered update; only then stops the core and starts the
    // installer, and asks the shell to exit (or, leaving the reason for the next start, to
    // restart when the installer would not start). Returns the user's sentence when the update
    // may not be installed from here, or its download or verification failed, in which case
    // nothing else has changed.
    // `stop` ends a download when the shell exits.
    std::expected<void, std::string> install(std::stop_token stop = {});

    Updates& state() { return state_; }

  private:
    UpdaterConfig config_;
    InstallSteps steps_;
    Updates state_;
    std::atomic<bool> installing_{false};
    mutable std::mutex failure_mutex_;
    std::optional<std::string> last_failure_;
};

} // namespace tovra::updates
