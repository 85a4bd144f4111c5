/*
 * Checks a release's signature in a fixed order: parse it, verify the trusted comment with the
 * key, then compare the comment's "file:" name with the expected installer name. The first failure
 * returns its reason. Only the installer's hash is left for verify_hash once the file has been
 * downloaded.
 */
#include "updates/signed_release.hpp"

namespace tovra::updates {

std::expected<Signature, std::string> signed_release(const Release& release, const PublicKey& key,
                                                     InstallerKind kind) {
    auto sig = Signature::parse(release.signature);
    if (!sig) {
        return std::unexpected(sig.error());
    }
    if (auto comment = verify_trusted_comment(*sig, key); !comment) {
        return std::unexpected(comment.error());
    }
    const std::string expected = installer_file_name(kind, release.version);
    const auto signed_name = signed_file_name(sig->trusted_comment);
    if (!signed_name) {
        return std::unexpected("the signature's trusted comment names no installer file, so it "
                               "cannot vouch for version " +
                               release.version);
    }
    // An exact string comparison, so the names must match byte for byte.
    if (*signed_name != expected) {
        return std::unexpected("the signature is for " + *signed_name + ", not for " + expected +
                               ", the installer of the offered version");
    }
    return sig;
}

} // namespace tovra::updates
