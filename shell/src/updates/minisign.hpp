#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovra::updates {

// A minisign public key (Ed25519) with its 8-byte key id.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};

    // The key file's text: an "untrusted comment:" line, then the base64 key line.
    static std::expected<PublicKey, std::string> from_key_file(std::string_view text);
    // The key file's text in base64, as the build setting stores it.
    static std::expected<PublicKey, std::string> from_base64_key_file(std::string_view base64);
};

// A minisign signature file: the signature of the file's BLAKE2b-512 hash, and the global
// signature that binds the trusted comment to it.
struct Signature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};

    // The signature file's four lines. The legacy form, which signs the file itself instead of
    // its hash, is refused.
    static std::expected<Signature, std::string> parse(std::string_view text);
};

// The BLAKE2b-512 hash that a hashed minisign signature signs, fed piece by piece so a large file
// never has to be held whole.
class FileHash {
  public:
    FileHash();
    void update(std::span<const std::byte> piece);
    std::array<std::uint8_t, 64> final();

  private:
    alignas(64) std::array<unsigned char, 384> state_{}; // crypto_generichash_state
};

// The key id must be the key's and the global signature must bind the trusted comment to the
// signature; the file itself is not needed for this.
std::expected<void, std::string> verify_trusted_comment(const Signature& sig, const PublicKey& key);

// The file's hash against an already parsed signature whose trusted comment verified.
std::expected<void, std::string> verify_hash(const std::array<std::uint8_t, 64>& hash,
                                             const Signature& sig, const PublicKey& key);

// The "file:" field of a trusted comment as minisign writes it by default
// ("timestamp:<n>\tfile:<name>\thashed"); nothing when the comment has none.
std::optional<std::string> signed_file_name(std::string_view trusted_comment);

// Checks `data` against the signature text with `key`: the key id must be the key's, the
// signature must verify over the data's BLAKE2b-512 hash, and the global signature over the
// signature and the trusted comment. Reasons are one line, for the user.
std::expected<void, std::string> verify(std::span<const std::byte> data,
                                        std::string_view signature_text, const PublicKey& key);

} // namespace tovra::updates
