// The updater settings of tovra-update-test, the shell that the update end-to-end test drives.
// It is linked into that test executable alone; the shipped shell links
// src/updates/release_config.cpp and reads none of these variables.
//
//   TOVRA_DANGEROUS_TEST_MANIFEST_URL   the local release server's manifest address
//   TOVRA_DANGEROUS_TEST_PUBLIC_KEY     the tests' minisign public key file in base64
//   TOVRA_DANGEROUS_TEST_CA_FILE        the tests' own certificate authority (PEM)

#include "app/identity.hpp"
#include "platform/installer.hpp"
#include "updates/build_config.hpp"

#include <cstdlib>

namespace tovra::updates {

struct DangerousTestTrust {
    static TlsTrust authority(std::string pem_file) {
        TlsTrust trust;
        trust.authority_file_ = std::move(pem_file);
        return trust;
    }
};

namespace {

std::string env_or(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string(fallback);
}

} // namespace

UpdaterConfig updater_config() {
    const char* ca = std::getenv("TOVRA_DANGEROUS_TEST_CA_FILE");
    return UpdaterConfig{
        .manifest_url = env_or("TOVRA_DANGEROUS_TEST_MANIFEST_URL", kBuildManifestUrl),
        .public_key = env_or("TOVRA_DANGEROUS_TEST_PUBLIC_KEY", kBuildPublicKey),
        .running_version = std::string(app::kVersion),
        .targets = manifest_targets(platform::installer_kind()),
        .trust = ca ? DangerousTestTrust::authority(ca) : TlsTrust::system(),
        .installer_kind = platform::installer_kind(),
        .install_kind = platform::install_kind(),
        .download_roots = platform::update_download_roots(),
        .failure_note = platform::update_failure_note().value_or(std::filesystem::path()),
    };
}

} // namespace tovra::updates
