// Linked into the shipped shell only (see shell/CMakeLists.txt).

#include "app/identity.hpp"
#include "platform/installer.hpp"
#include "updates/build_config.hpp"

namespace tovra::updates {

// Fills the settings from build constants and platform queries. When the platform gives no
// failure-note path, an empty path is stored, and the update service then neither reads nor writes
// a note.
UpdaterConfig updater_config() {
    return UpdaterConfig{
        .manifest_url = std::string(kBuildManifestUrl),
        .public_key = std::string(kBuildPublicKey),
        .running_version = std::string(app::kVersion),
        .targets = manifest_targets(platform::installer_kind()),
        .installer_kind = platform::installer_kind(),
        .install_kind = platform::install_kind(),
        .download_roots = platform::update_download_roots(),
        .failure_note = platform::update_failure_note().value_or(std::filesystem::path()),
    };
}

} // namespace tovra::updates
