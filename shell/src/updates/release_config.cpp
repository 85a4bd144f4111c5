// Linked into the shipped shell only (see shell/CMakeLists.txt).

#include "app/identity.hpp"
#include "platform/installer.hpp"
#include "updates/build_config.hpp"

namespace tovra::updates {

UpdaterConfig updater_config() {
    return UpdaterConfig{
        .manifest_url = std::string(kBuildManifestUrl),
        .public_key = std::string(kBuildPublicKey),
        .running_version = std::string(app::kVersion),
        .targets = manifest_targets(platform::installer_kind()),
        .trust = TlsTrust::system(),
    };
}

} // namespace tovra::updates
