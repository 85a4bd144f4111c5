#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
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

// Checks `data` against the signature text with `key`: the key id must be the key's, the
// signature must verify over the data's BLAKE2b-512 hash, and the global signature over the
// signature and the trusted comment. Reasons are one line, for the user.
std::expected<void, std::string> verify(std::span<const std::byte> data,
                                        std::string_view signature_text, const PublicKey& key);

} // namespace tovra::updates
