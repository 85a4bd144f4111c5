// Signature checks against signatures made by the real minisign.

#include "update_test_support.hpp"
#include "updates/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace tovra::updates {
namespace {

using test::UpdateFixtures;

// Views the string's characters as raw bytes, so `verify` sees exactly the installer text that was
// written to disk.
std::span<const std::byte> bytes_of(const std::string& s) {
    return std::as_bytes(std::span(s));
}

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // If `from` is absent, a non-fatal failure is recorded and the text comes back unchanged, so
    // that case then runs against an intact signature and fails visibly.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Splits on '\n' only, so a '\r' stays at the end of its line; empty lines between two newlines
// are kept, but no empty piece follows a final newline, e.g. "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) {
        out.push_back(line);
    }
    return out;
}

class MinisignSignatures : public ::testing::Test {
  protected:
    // Signs once for the whole suite, so every test checks the same three signatures. On a fixture
    // error it returns early and leaves the statics empty; each test's SetUp then fails with that
    // error.
    static void SetUpTestSuite() {
        auto& fx = UpdateFixtures::get();
        if (!fx.error().empty()) {
            return;
        }
        installer_ = "#!/bin/sh\necho installing Tovra 3.2.0\n" + std::string(5000, 'x');
        const auto file = fx.dir() / "sig-installer.run";
        test::write_file(file, installer_);
        // The signature that should verify, carrying a tab-separated trusted comment that later
        // tests read back and alter.
        good_ = fx.sign(file, "release", "", "timestamp:1767258300\tfile:tovra.run");
        // The same file signed with the "-l" flag, which the "legacy form" case expects to be
        // refused.
        legacy_ = fx.sign(file, "release", "-l");
        other_ = fx.sign(file, "other");
    }
    void SetUp() override {
        ASSERT_EQ(UpdateFixtures::get().error(), "");
        // Reads the trusted key from the single base64 setting rather than from the key file,
        // which is the form the other tests compare against.
        auto key = PublicKey::from_base64_key_file(UpdateFixtures::get().public_key_setting());
        ASSERT_TRUE(key) << key.error();
        key_ = *key;
    }

    static inline std::string installer_;
    static inline std::string good_;
    static inline std::string legacy_;
    static inline std::string other_;
    PublicKey key_;
};

TEST_F(MinisignSignatures, AcceptsTheHashedSignatureOfTheTrustedKey) {
    auto ok = verify(bytes_of(installer_), good_, key_);
    EXPECT_TRUE(ok) << ok.error();
    // Published either as the file's text or as that text in base64; CRLF line ends too.
    const auto b64 = UpdateFixtures::get().dir() / "sig.b64";
    test::write_file(UpdateFixtures::get().dir() / "sig.txt", good_);
    // With -w0 the base64 text is one unbroken line, the form `verify` accepts; wrapped output is
    // refused in NamesTheCommonManglingsPrecisely.
    test::run_command("base64 -w0 " + test::shell_quoted(UpdateFixtures::get().dir() / "sig.txt") +
                      " > " + test::shell_quoted(b64));
    auto wrapped = verify(bytes_of(installer_), test::read_text(b64), key_);
    EXPECT_TRUE(wrapped) << wrapped.error();
    std::string crlf;
    // Rebuilds the signature with "\r\n" after every line, including the last.
    for (const auto& line : lines(good_)) {
        crlf += line + "\r\n";
    }
    auto windows = verify(bytes_of(installer_), crlf, key_);
    EXPECT_TRUE(windows) << windows.error();
    // The trusted comment keeps its tab, so the field separator survives parsing.
    EXPECT_EQ(Signature::parse(good_)->trusted_comment, "timestamp:1767258300\tfile:tovra.run");
}

TEST_F(MinisignSignatures, RefusesEverythingElse) {
    const auto sig = lines(good_);
    // A minisign signature file has four lines: untrusted comment, signature line, trusted comment
    // and its global signature. The cases below edit sig[1] and sig[3] by those positions.
    ASSERT_EQ(sig.size(), 4u);
    std::string flipped = installer_;
    // Flips the lowest bit of one middle byte, keeping the length the same so that only the
    // content differs.
    flipped[flipped.size() / 2] ^= 0x01;
    // The other key's signature with our key id written into it: only the Ed25519 check can
    // tell it apart.
    std::string forged = other_;
    {
        auto other_lines = lines(other_);
        std::vector<unsigned char> raw(74);
        std::size_t len = 0;
        // Decodes the other key's signature line into 74 bytes; `len` receives the decoded length
        // but is not checked.
        ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), other_lines[1].data(),
                                    other_lines[1].size(), nullptr, &len, nullptr,
                                    sodium_base64_VARIANT_ORIGINAL),
                  0);
        // Bytes from offset 2 hold the key id, so this makes the forged line name our key while
        // its signature bytes still come from the other key.
        std::copy(key_.key_id.begin(), key_.key_id.end(), raw.begin() + 2);
        std::string b64(sodium_base64_ENCODED_LEN(74, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(b64.data(), b64.size(), raw.data(), 74, sodium_base64_VARIANT_ORIGINAL);
        // The encoded length counts a terminating NUL that sodium_bin2base64 writes, so the string
        // is cut at that NUL.
        b64.resize(b64.find('\0'));
        forged = other_lines[0] + "\n" + b64 + "\n" + other_lines[2] + "\n" + other_lines[3] + "\n";
    }
    struct Case {
        const char* name;
        std::string data;
        std::string signature;
        std::string reason_starts;
    };
    // Each case gives the refusal message's prefix, which tells apart where verification stopped:
    // parsing, key id, data signature or trusted comment.
    const std::vector<Case> cases{
        {"tampered installer", flipped, good_,
         "the signature does not match the downloaded installer"},
        {"truncated installer", installer_.substr(0, installer_.size() - 1), good_,
         "the signature does not match the downloaded installer"},
        {"other key", installer_, other_, "the signature was made with another key (key id "},
        {"other key under our key id", installer_, forged,
         "the signature does not match the downloaded installer"},
        {"legacy form", installer_, legacy_, "the signature uses the legacy minisign form"},
        {"truncated signature", installer_, good_.substr(0, good_.size() / 2),
         "the signature is not a minisign signature file"},
        {"signature line cut short", installer_,
         replaced(good_, sig[1], sig[1].substr(0, sig[1].size() - 8)),
         "the signature line of the signature file is damaged"},
        {"garbled signature line", installer_, replaced(good_, sig[1], "RUS!!garbled!!" + sig[1]),
         "the signature line of the signature file is damaged"},
        {"garbled global signature", installer_, replaced(good_, sig[3], sig[3].substr(4)),
         "the trusted comment's signature is damaged"},
        {"changed trusted comment", installer_,
         replaced(good_, "timestamp:1767258300", "timestamp:1767258301"),
         "the signature's trusted comment does not verify"},
        {"trusted comment line missing its marker", installer_,
         replaced(good_, "trusted comment: ", "comment: "),
         "the signature is not a minisign signature file"},
        {"empty", installer_, "", "the signature is not a minisign signature file"},
        {"unknown algorithm", installer_, replaced(good_, sig[1], "RXS" + sig[1].substr(3)),
         "the signature uses an unknown algorithm"},
    };
    // ASSERT_FALSE stops the test at the first case that verifies, because reading `error()` of a
    // success would be meaningless.
    for (const auto& c : cases) {
        auto r = verify(bytes_of(c.data), c.signature, key_);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with(c.reason_starts)) << c.name << ": " << r.error();
    }
}

// How a published signature most often gets mangled, each named so the release can be mended.
TEST_F(MinisignSignatures, NamesTheCommonManglingsPrecisely) {
    const auto dir = UpdateFixtures::get().dir();
    test::write_file(dir / "mangle.txt", good_);
    // Plain base64 wraps its output, and ASSERT_GT below confirms that the text really spans
    // several lines.
    test::run_command("base64 " + test::shell_quoted(dir / "mangle.txt") + " > " +
                      test::shell_quoted(dir / "mangle.b64")); // wrapped at 76 columns
    const std::string wrapped_b64 = test::read_text(dir / "mangle.b64");
    ASSERT_GT(lines(wrapped_b64).size(), 1u);
    std::string wrapped_file;
    for (const auto& line : lines(good_)) {
        // Cuts each signature line into 76-character pieces, mimicking a file whose own lines were
        // wrapped rather than its base64 form.
        for (std::size_t at = 0; at < line.size(); at += 76) {
            wrapped_file += line.substr(at, 76) + "\n";
        }
    }
    // A leading blank line counts as blank even when it holds a space and a CR.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\n" + good_, "the signature begins with a blank line"},
        {" \r\n" + good_, "the signature begins with a blank line"},
        {wrapped_b64, "the signature's base64 text is wrapped over several lines; publish it as "
                      "one line (base64 -w0)"},
        {wrapped_file, "the signature file's lines are wrapped (at 76 columns)"},
        {"just text", "the signature is not a minisign signature file"},
    };
    for (const auto& [text, reason] : cases) {
        // Signature::parse alone must name these faults, before any key or data is involved.
        auto r = Signature::parse(text);
        ASSERT_FALSE(r) << text;
        EXPECT_TRUE(r.error().starts_with(reason)) << text << ": " << r.error();
    }
}

// The name is taken from a "file:" field only when fields are tab-separated; an empty value gives
// "", and a space separator or no such field gives nullopt.
TEST(MinisignComments, NameTheSignedFile) {
    EXPECT_EQ(signed_file_name("timestamp:1767258300\tfile:tovra-3.2.0-linux-x86_64.run\thashed"),
              "tovra-3.2.0-linux-x86_64.run");
    EXPECT_EQ(signed_file_name("file:a.run"), "a.run");
    EXPECT_EQ(signed_file_name("timestamp:1\tfile:"), "");
    EXPECT_EQ(signed_file_name("timestamp:1 file:a.run"), std::nullopt);
    EXPECT_EQ(signed_file_name("release 3.2.0"), std::nullopt);
}

TEST(MinisignKeys, ReadsOnlyAPublicKeyFile) {
    auto& fx = UpdateFixtures::get();
    ASSERT_EQ(fx.error(), "");
    const std::string setting = fx.public_key_setting();
    EXPECT_EQ(setting.size(), 152u);
    const std::string file = test::read_text(fx.dir() / "release.pub");
    // Reads the full text of the public key file, comment line included, as opposed to the base64
    // setting.
    auto key = PublicKey::from_key_file(file);
    ASSERT_TRUE(key) << key.error();
    // The key id in the file's comment is the little-endian number of the id bytes, in hex
    // without leading zeros.
    char id[40];
    unsigned long long value = 0;
    // Shifts in bytes 7 down to 0, so byte 0 ends up least significant; for id bytes {0x01, 0x02,
    // 0, …} the value is 0x201, printed "201" by %llX.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | key->key_id[static_cast<std::size_t>(i)];
    }
    std::snprintf(id, sizeof id, "public key %llX\n", value);
    EXPECT_NE(file.find(id), std::string::npos) << file;

    for (const std::string& bad :
         {std::string(""), std::string("not base64!"), setting.substr(0, 100), setting + "AAAA"}) {
        EXPECT_FALSE(PublicKey::from_base64_key_file(bad)) << bad;
    }
    // The secret key file is no public key.
    EXPECT_FALSE(PublicKey::from_key_file(test::read_text(fx.dir() / "release.key")));
    // Only the key line after the comment line.
    EXPECT_FALSE(PublicKey::from_key_file(lines(file)[1]));
}

} // namespace
} // namespace tovra::updates
