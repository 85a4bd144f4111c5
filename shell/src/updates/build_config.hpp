#pragma once

#include "updates/update_service.hpp"

#include <string_view>

// The manifest address and the release-signing key are build settings, set in one place:
// TOVRA_UPDATE_MANIFEST_URL and TOVRA_UPDATE_PUBLIC_KEY in shell/CMakeLists.txt.
#if !defined(TOVRA_UPDATE_MANIFEST_URL) || !defined(TOVRA_UPDATE_PUBLIC_KEY)
#error "TOVRA_UPDATE_MANIFEST_URL and TOVRA_UPDATE_PUBLIC_KEY come from the build"
#endif

namespace tovra::updates {

inline constexpr std::string_view kBuildManifestUrl = TOVRA_UPDATE_MANIFEST_URL;
static_assert(kBuildManifestUrl.starts_with("https://") &&
                  kBuildManifestUrl.ends_with("/tovra/stable/latest.json"),
              "TOVRA_UPDATE_MANIFEST_URL is the https address of /tovra/stable/latest.json");
// The minisign public key file's text in base64; empty in a build without a signing key, which
// then refuses every update.
inline constexpr std::string_view kBuildPublicKey = TOVRA_UPDATE_PUBLIC_KEY;

// This executable's updater settings: the build settings above for the shipped shell. Each
// executable links its own definition, so a test shell's settings never reach the shipped one.
UpdaterConfig updater_config();

} // namespace tovra::updates
