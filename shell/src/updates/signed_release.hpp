#pragma once

#include "updates/installer_kind.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"

#include <expected>
#include <string>

namespace tovra::updates {

// The release's signature, once it is known to bind the offered version: made with `key`, its
// trusted comment verified, and that comment's "file:" naming the installer of exactly this
// version for this kind (installer_file_name). The manifest is not signed, so without this an
// older signed installer could be offered under a newer version. The error is the reason.
std::expected<Signature, std::string> signed_release(const Release& release, const PublicKey& key,
                                                     InstallerKind kind);

} // namespace tovra::updates
