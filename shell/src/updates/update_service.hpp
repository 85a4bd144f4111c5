#pragma once

#include "updates/https.hpp"
#include "updates/updates_state.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovra::updates {

inline constexpr std::string_view kCheckFailedPrefix = "Could not check for updates: ";
inline constexpr std::string_view kCheckFirst = "Check for updates first.";
inline constexpr std::string_view kNotInstalledPrefix = "The update was not installed: ";

// The updater's settings, fixed when the shell is built (see build_config.hpp).
struct UpdaterConfig {
    std::string manifest_url;         // https only
    std::string public_key;           // the minisign key file's text in base64
    std::string running_version;      // "3.1.0-rc3"
    std::vector<std::string> targets; // manifest platform keys, most specific first
    TlsTrust trust = TlsTrust::system();
    std::uint64_t max_manifest_bytes = 1 << 20;
    std::chrono::seconds manifest_limit{60};
    // Downloads are held in memory until verified; a larger answer is refused.
    std::uint64_t max_installer_bytes = std::uint64_t{1} << 30;
};

// What an installation needs from the rest of the shell.
struct InstallSteps {
    // Takes the core out of `Core` and stops its whole tree.
    std::function<void()> stop_core;
    // Writes the verified installer to a private folder and starts it detached.
    std::function<std::expected<void, std::string>(std::span<const std::byte> installer)>
        start_installer;
    // Ends the shell through its exit path; with `restart`, a new process of the shell follows.
    std::function<void(bool restart)> exit_app;
};

// The result of a check: the running version, and the newer release when there is one.
struct UpdateInfo {
    std::string current;
    std::optional<Release> release;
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
    std::expected<UpdateInfo, std::string> check();

    // The two counters, without a lock.
    Progress progress() const;

    // Downloads and verifies the remembered update; only then stops the core and starts the
    // installer, and asks the shell to exit (or to restart when the installer would not start).
    // Returns the user's sentence when the download or its verification failed, in which case
    // nothing else has changed.
    std::expected<void, std::string> install();

    Updates& state() { return state_; }

  private:
    UpdaterConfig config_;
    InstallSteps steps_;
    Updates state_;
    std::atomic<bool> installing_{false};
};

} // namespace tovra::updates
