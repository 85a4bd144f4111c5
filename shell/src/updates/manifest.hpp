#pragma once

#include "updates/semver.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovra::updates {

// An update offered by the release manifest for this build.
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date; // display form of `pub_date` (see format_pub_date)
    std::string url;                 // the installer, https
    std::string signature;           // the installer's minisign signature file
};

// True for "https://<host>…" (scheme in any case).
bool is_https_url(std::string_view url);

// Reads a manifest answer: the release it offers when its version is newer than `running`,
// nothing when it is not. `targets` are this build's platform keys, most specific first; a newer
// version without a download for any of them is a failure.
std::expected<std::optional<Release>, std::string>
read_manifest(std::string_view body, const Version& running, std::span<const std::string> targets);

} // namespace tovra::updates
