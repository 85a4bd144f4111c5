/*
 * Reads minisign public keys and signature files and checks downloads against them with libsodium.
 * Keys and signatures are split into lines, their base64 lines decoded, and the fixed-size fields
 * copied out; only hashed ("ED") signatures are accepted. Verification takes two steps with the
 * same key. verify_hash checks the Ed25519 signature over the file's BLAKE2b-512 hash, which
 * FileHash builds piece by piece. verify_trusted_comment checks the global signature over that
 * signature plus the trusted comment. verify runs parsing, hashing and both checks for data held
 * in memory.
 */
#include "updates/minisign.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sodium.h>
#include <vector>

namespace tovra::updates {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
// Signature algorithms: "Ed" signs the file itself (legacy), "ED" its BLAKE2b-512 hash.
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kHashedAlgorithm = "ED";

// Splits on \n and drops a \r before it, so CRLF files read like LF ones: "a\r\nb\n" gives {"a",
// "b"}.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    // A final line break, or blank lines after the content, change nothing.
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// Standard base64 with padding, the whole text and nothing else.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Every 4 base64 characters decode to at most 3 bytes, and the extra 3 leave room for a final
    // partial group; 88 characters give room for 69.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix);
}

// Key ids read as the little-endian number that minisign prints in its comments.
std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
    // Byte 7 is shifted in first and byte 0 last, so id[0] ends as the lowest byte: an id of 01
    // followed by seven zero bytes prints as 0000000000000001.
    unsigned long long value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | id[static_cast<std::size_t>(i)];
    }
    char out[17];
    // 16 upper-case hex digits and the terminating zero fill the 17-character buffer exactly.
    std::snprintf(out, sizeof out, "%016llX", value);
    return out;
}

// Thread-safe and idempotent; the library may not be used when it fails.
bool sodium_ready() {
    // sodium_init returns 1 when the library is already initialized, so any non-negative result
    // counts as ready.
    return sodium_init() >= 0;
}

constexpr std::string_view kNoSodium = "the signature library could not start";

bool base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/' || c == '=';
}

bool all_base64(std::string_view line) {
    return !line.empty() && std::ranges::all_of(line, base64_char);
}

// The common ways a published signature gets mangled, named precisely so the release can be
// fixed; anything else is simply not a signature file.
std::string_view why_not_a_signature_file(const std::vector<std::string_view>& lines) {
    constexpr std::string_view kNotOne = "the signature is not a minisign signature file";
    std::size_t first = 0;
    // first counts the leading lines made only of spaces and tabs. lines_of has already dropped
    // trailing empty lines.
    while (first < lines.size() && lines[first].find_first_not_of(" \t") == std::string_view::npos) {
        ++first;
    }
    // Only leading blanks followed by real content get this message. An all-blank text falls
    // through to the general one.
    if (first > 0 && first < lines.size()) {
        return "the signature begins with a blank line; publish the signature file's text "
               "exactly as minisign wrote it";
    }
    // Every line must hold only base64 characters and there must be more than one line. Only then
    // is the joined text tried as base64.
    if (lines.size() > 1 && std::ranges::all_of(lines, all_base64)) {
        // Several lines of base64: the one-line base64 form broken by a tool that wraps at 76
        // columns.
        std::string joined;
        for (const auto line : lines) {
            joined += line;
        }
        if (decode_base64(joined)) {
            return "the signature's base64 text is wrapped over several lines; publish it as "
                   "one line (base64 -w0)";
        }
    }
    // More than 4 lines starting like a signature file, with some line of exactly 76 characters,
    // points to a tool that wraps at that width.
    if (lines.size() > 4 && starts_with(lines[0], kUntrusted) &&
        std::ranges::any_of(lines, [](std::string_view l) { return l.size() == 76; })) {
        return "the signature file's lines are wrapped (at 76 columns); publish it unwrapped";
    }
    return kNotOne;
}

} // namespace

std::expected<PublicKey, std::string> PublicKey::from_key_file(std::string_view text) {
    if (!sodium_ready()) {
        return std::unexpected(std::string(kNoSodium));
    }
    const auto lines = lines_of(text);
    // A key file is exactly one untrusted comment line and one base64 line.
    if (lines.size() != 2 || !starts_with(lines[0], kUntrusted)) {
        return std::unexpected("the update key is not a minisign public key file");
    }
    const auto raw = decode_base64(lines[1]);
    // The decoded key is 42 bytes: the two-letter algorithm "Ed", an 8-byte key id and the 32-byte
    // Ed25519 key.
    if (!raw || raw->size() != 2 + 8 + 32 ||
        std::memcmp(raw->data(), kLegacyAlgorithm.data(), 2) != 0) {
        return std::unexpected("the update key is not a minisign Ed25519 public key");
    }
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

// The whole key file arrives base64-encoded, so it is decoded to its text and then read as a key
// file.
std::expected<PublicKey, std::string> PublicKey::from_base64_key_file(std::string_view base64) {
    if (!sodium_ready()) {
        return std::unexpected(std::string(kNoSodium));
    }
    const auto text = decode_base64(base64);
    if (!text) {
        return std::unexpected("the update key is not valid base64");
    }
    return from_key_file(
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

std::expected<Signature, std::string> Signature::parse(std::string_view text) {
    if (!sodium_ready()) {
        return std::unexpected(std::string(kNoSodium));
    }
    // Release tools publish the signature file either as it is or as one base64 text.
    std::vector<std::uint8_t> unwrapped;
    // A text that does not start with the untrusted-comment marker is tried as base64. If it does
    // not decode, it is kept as it is and fails the line checks below with a named reason.
    if (!starts_with(text, kUntrusted)) {
        if (auto decoded = decode_base64(text)) {
            unwrapped = std::move(*decoded);
            text =
                std::string_view(reinterpret_cast<const char*>(unwrapped.data()), unwrapped.size());
        }
    }
    const auto lines = lines_of(text);
    // A signature file has four lines: the untrusted comment, the signature, the trusted comment
    // and the global signature.
    if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) ||
        !starts_with(lines[2], kTrusted)) {
        return std::unexpected(std::string(why_not_a_signature_file(lines)));
    }
    const auto sig = decode_base64(lines[1]);
    // 74 bytes: the algorithm's 2 letters, the 8-byte key id and the 64-byte Ed25519 signature.
    if (!sig || sig->size() != 2 + 8 + 64) {
        return std::unexpected("the signature line of the signature file is damaged");
    }
    // The legacy "Ed" form is rejected by name, apart from unknown algorithms, so the message
    // tells how to fix the release.
    if (std::memcmp(sig->data(), kLegacyAlgorithm.data(), 2) == 0) {
        return std::unexpected(
            "the signature uses the legacy minisign form, which signs the file without hashing "
            "it; only hashed signatures are accepted");
    }
    if (std::memcmp(sig->data(), kHashedAlgorithm.data(), 2) != 0) {
        return std::unexpected("the signature uses an unknown algorithm");
    }
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) {
        return std::unexpected("the trusted comment's signature is damaged");
    }
    Signature s;
    std::memcpy(s.key_id.data(), sig->data() + 2, 8);
    std::memcpy(s.signature.data(), sig->data() + 10, 64);
    // Only the text after "trusted comment: " is kept, and the global signature covers exactly
    // this text after the signature bytes.
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::memcpy(s.global_signature.data(), global->data(), 64);
    return s;
}

FileHash::FileHash() {
    static_assert(sizeof(crypto_generichash_state) <= sizeof(state_));
    sodium_ready();
    // An unkeyed hash (null key of length 0) with the 64-byte output, held in the object's own
    // state_ buffer, which the static_assert shows is large enough.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                            crypto_generichash_BYTES_MAX);
}

void FileHash::update(std::span<const std::byte> piece) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                              reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

// Called once, after the last update. The result is the hash that an "ED" signature signs.
std::array<std::uint8_t, 64> FileHash::final() {
    static_assert(crypto_generichash_BYTES_MAX == 64, "BLAKE2b-512");
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                             hash.data(), hash.size());
    return hash;
}

// Trusted comment fields are separated by tabs, and the first field starting with "file:" wins:
// "a:1\tfile:x.run" gives "x.run". Without such a field the result is nothing.
std::optional<std::string> signed_file_name(std::string_view trusted_comment) {
    constexpr std::string_view kFile = "file:";
    while (true) {
        const auto tab = trusted_comment.find('\t');
        const auto field = trusted_comment.substr(0, tab);
        if (field.starts_with(kFile)) {
            return std::string(field.substr(kFile.size()));
        }
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        trusted_comment.remove_prefix(tab + 1);
    }
}

std::expected<void, std::string> verify_trusted_comment(const Signature& sig,
                                                        const PublicKey& key) {
    if (!sodium_ready()) {
        return std::unexpected(std::string(kNoSodium));
    }
    // Comparing key ids first gives a clear reason when the release was signed with another key,
    // before any signature check runs.
    if (sig.key_id != key.key_id) {
        return std::unexpected("the signature was made with another key (key id " +
                               key_id_text(sig.key_id) + ", expected " + key_id_text(key.key_id) +
                               ")");
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment's text,
    // which ties the comment to this one file signature.
    std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
    global_message.insert(global_message.end(), sig.trusted_comment.begin(),
                          sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0) {
        return std::unexpected("the signature's trusted comment does not verify");
    }
    return {};
}

std::expected<void, std::string> verify_hash(const std::array<std::uint8_t, 64>& hash,
                                             const Signature& sig, const PublicKey& key) {
    if (sig.key_id != key.key_id) {
        return std::unexpected("the signature was made with another key (key id " +
                               key_id_text(sig.key_id) + ", expected " + key_id_text(key.key_id) +
                               ")");
    }
    // The signature is checked over the 64-byte hash, not the file itself, which matches the "ED"
    // form that parse requires.
    if (crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(),
                                    key.key.data()) != 0) {
        return std::unexpected("the signature does not match the downloaded installer");
    }
    return {};
}

std::expected<void, std::string> verify(std::span<const std::byte> data,
                                        std::string_view signature_text, const PublicKey& key) {
    // The order is parse, then the hash check, then the trusted comment. The first failure's
    // reason is returned.
    auto sig = Signature::parse(signature_text);
    if (!sig) {
        return std::unexpected(sig.error());
    }
    FileHash hash;
    hash.update(data);
    if (auto matched = verify_hash(hash.final(), *sig, key); !matched) {
        return matched;
    }
    return verify_trusted_comment(*sig, key);
}

} // namespace tovra::updates
