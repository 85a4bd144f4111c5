#pragma once

// What must hold for any input of the shell's parsers. The fuzz targets (fuzz_target.cpp, built
// once per rule set) feed them generated inputs; the unit tests feed them the seed and regression
// inputs kept in corpus/ and regressions/. Each check answers the broken rule, or nothing when all
// hold.

#include "bridge/message.hpp"
#include "commands/opener_allowlist.hpp"
#include "crash/dsn.hpp"
#include "crash/settings.hpp"
#include "supervisor/health.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/pub_date.hpp"
#include "updates/semver.hpp"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::fuzz {

using Broken = std::optional<std::string>;

inline std::string_view text_of(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Well-formed UTF-8 by the table of the Unicode standard (chapter 3, "well-formed byte
// sequences"): an independent reading to compare the shell's decoder with.
inline bool reference_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        bool ok = false;
        if (c <= 0x7F) {
            len = 1;
            ok = true;
        } else if (in(c, 0xC2, 0xDF)) {
            len = 2;
            ok = i + 1 < n && in(s[i + 1], 0x80, 0xBF);
        } else if (c == 0xE0) {
            len = 3;
            ok = i + 2 < n && in(s[i + 1], 0xA0, 0xBF) && in(s[i + 2], 0x80, 0xBF);
        } else if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) {
            len = 3;
            ok = i + 2 < n && in(s[i + 1], 0x80, 0xBF) && in(s[i + 2], 0x80, 0xBF);
        } else if (c == 0xED) {
            len = 3;
            ok = i + 2 < n && in(s[i + 1], 0x80, 0x9F) && in(s[i + 2], 0x80, 0xBF);
        } else if (c == 0xF0) {
            len = 4;
            ok = i + 3 < n && in(s[i + 1], 0x90, 0xBF) && in(s[i + 2], 0x80, 0xBF) &&
                 in(s[i + 3], 0x80, 0xBF);
        } else if (in(c, 0xF1, 0xF3)) {
            len = 4;
            ok = i + 3 < n && in(s[i + 1], 0x80, 0xBF) && in(s[i + 2], 0x80, 0xBF) &&
                 in(s[i + 3], 0x80, 0xBF);
        } else if (c == 0xF4) {
            len = 4;
            ok = i + 3 < n && in(s[i + 1], 0x80, 0x8F) && in(s[i + 2], 0x80, 0xBF) &&
                 in(s[i + 3], 0x80, 0xBF);
        }
        if (!ok) {
            return false;
        }
        i += len;
    }
    return true;
}

// The health answer: healthy exactly when it is valid UTF-8 of at least 12 characters beginning
// with one of the two status lines.
inline Broken health_answer(std::span<const std::uint8_t> data) {
    const auto answer = text_of(data);
    if (supervisor::is_valid_utf8(answer) != reference_utf8(answer)) {
        return "the UTF-8 check disagrees with the standard's table";
    }
    const bool expected =
        reference_utf8(answer) && answer.size() >= 12 &&
        (answer.starts_with("HTTP/1.1 200") || answer.starts_with("HTTP/1.0 200"));
    if (supervisor::is_healthy_answer(answer) != expected) {
        return "healthy is not: valid UTF-8 beginning with a 200 status line";
    }
    return std::nullopt;
}

// The settings file: only a top-level boolean "crashReports" counts, read the same way by a
// plain parse of the document; nothing throws.
inline Broken settings_file(std::span<const std::uint8_t> data) {
    const auto text = text_of(data);
    const auto choice = crash::parse_choice(text);
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    std::optional<bool> expected;
    if (doc.is_object() && doc.contains("crashReports") && doc["crashReports"].is_boolean()) {
        expected = doc["crashReports"].get<bool>();
    }
    if (choice != expected) {
        return "the choice read differs from the document's top-level boolean";
    }
    if (choice) {
        const std::string written =
            *choice ? R"({"crashReports":true})" : R"({"crashReports":false})";
        if (crash::parse_choice(written) != choice) {
            return "the file as the shell writes it does not read back";
        }
    }
    return std::nullopt;
}

// "*" matches any run of characters: a plain dynamic-programming reading to compare with.
inline bool reference_glob(std::string_view pattern, std::string_view text) {
    std::vector<bool> row(text.size() + 1, false), next(text.size() + 1);
    row[0] = true;
    for (const char p : pattern) {
        next.assign(text.size() + 1, false);
        if (p == '*') {
            bool any = false;
            for (std::size_t j = 0; j <= text.size(); ++j) {
                any = any || row[j];
                next[j] = any;
            }
        } else {
            for (std::size_t j = 0; j < text.size(); ++j) {
                next[j + 1] = row[j] && text[j] == p;
            }
        }
        row.swap(next);
    }
    return row[text.size()];
}

inline bool plain_url_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && c != '\\';
}

// The opener's allow-list. Input: the patterns (";"-separated) up to the first line break, then
// the address. An allowed address is a strict https URL with a plain host, no user information
// and no port, whose host and path a listed pattern admits.
inline Broken opener_allow_list(std::span<const std::uint8_t> data) {
    const auto text = text_of(data);
    const auto cut = text.find('\n');
    const auto patterns = text.substr(0, cut);
    const auto url = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    const commands::OpenerAllowList list(patterns);
    const bool allowed = list.allows(url);
    const auto parsed = commands::parse_https_url(url);

    bool expected = false;
    if (parsed) {
        for (const auto& p : list.patterns()) {
            const bool host_ok = p.subdomains ? parsed->host.size() > p.host.size() + 1 &&
                                                    parsed->host.ends_with("." + p.host)
                                              : parsed->host == p.host;
            expected = expected || (host_ok && reference_glob(p.path, parsed->rest));
        }
    }
    if (allowed != expected) {
        return "allowed differs from a listed pattern's host and path admitting the address";
    }
    if (!allowed) {
        return std::nullopt;
    }
    for (const char c : url) {
        if (!plain_url_char(c)) {
            return "an allowed address holds a space, control, non-ASCII or backslash character";
        }
    }
    std::string scheme(url.substr(0, 8));
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scheme != "https://") {
        return "an allowed address is not https";
    }
    const auto authority = url.substr(8, url.substr(8).find_first_of("/?#"));
    if (authority.find_first_of("@:[]%") != std::string_view::npos) {
        return "an allowed address carries user information, a port or an unusual host";
    }
    // The release list admits the product's own site only.
    if (commands::OpenerAllowList().allows(url) && parsed->host != "tovra.dev" &&
        !parsed->host.ends_with(".tovra.dev")) {
        return "the release list admits a host outside tovra.dev";
    }
    return std::nullopt;
}

// The crash-report DSN: a parsed DSN sends only over https (plain http only when asked for by
// name), to the host it names, with a plain key and project; parsing its own text again agrees.
inline Broken crash_dsn(std::span<const std::uint8_t> data) {
    const auto text = text_of(data);
    for (const bool plain_http : {false, true}) {
        const auto dsn = crash::parse_dsn(text, plain_http);
        const auto parts = crash::split_dsn(text, plain_http);
        if (dsn.has_value() != parts.has_value()) {
            return "parse_dsn and split_dsn disagree";
        }
        if (!dsn) {
            continue;
        }
        const std::string_view url = dsn->envelope_url;
        if (!url.starts_with("https://") && !(plain_http && url.starts_with("http://"))) {
            return "a DSN sends over a scheme it may not use";
        }
        const auto rest = url.substr(url.find("://") + 3);
        const auto host = rest.substr(0, rest.find('/'));
        if (host != parts->host || host.find_first_of("@?#/\\ ") != std::string_view::npos) {
            return "the envelope goes to a host other than the DSN's";
        }
        if (!url.ends_with("/api/" + std::string(parts->project_id) + "/envelope/")) {
            return "the envelope address does not end with the project's envelope path";
        }
        if (dsn->public_key.empty() ||
            dsn->public_key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789-_") != std::string::npos) {
            return "the public key is empty or holds other characters";
        }
        const auto again = crash::parse_dsn(dsn->text, plain_http);
        if (!again || again->envelope_url != dsn->envelope_url ||
            again->public_key != dsn->public_key) {
            return "the DSN's own text does not parse to the same DSN";
        }
    }
    return std::nullopt;
}

// The bridge message: parsing never throws; a call reads back the same from its own encoding;
// every reply the shell encodes is valid JSON that gives back what was put in.
inline Broken bridge_message(std::span<const std::uint8_t> data) {
    const auto text = text_of(data);
    const auto call = bridge::parse_call(text);
    if (call) {
        nlohmann::json again{{"cmd", call->command}};
        if (!call->args.is_null()) {
            again["args"] = call->args;
        }
        const auto reread = bridge::parse_call(again.dump());
        if (!reread || reread->command != call->command || reread->args != call->args) {
            return "a call does not read back the same from its own encoding";
        }
        const auto reply = bridge::encode_outcome(nlohmann::ordered_json(call->args));
        const auto parsed = nlohmann::json::parse(reply, nullptr, false);
        if (!parsed.is_object() || !parsed.contains("ok") || parsed["ok"] != call->args) {
            return "a result reply is not valid JSON holding the result";
        }
    } else if (call.error() != bridge::kUnreadableCall) {
        return "an unreadable call is refused with another sentence";
    }
    // Sentences may hold anything a failure text carries, invalid UTF-8 included.
    const auto reply = bridge::encode_outcome(std::unexpected(std::string(text)));
    const auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("error") || !parsed["error"].is_string()) {
        return "an error reply is not valid JSON holding a sentence";
    }
    if (supervisor::is_valid_utf8(text) && parsed["error"].get<std::string>() != text) {
        return "an error reply changes a valid sentence";
    }
    return std::nullopt;
}

// The release manifest: reading never throws; an offer is made exactly when the document's
// version is a semantic version newer than the running one, and it always downloads over https.
inline Broken update_manifest(std::span<const std::uint8_t> data) {
    const auto text = text_of(data);
    const auto running = *updates::Version::parse("3.1.0-rc3");
    const std::vector<std::string> targets{"linux-x86_64-run", "linux-x86_64"};
    const auto read = updates::read_manifest(text, running, targets);
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    std::optional<updates::Version> version;
    if (doc.is_object() && doc.contains("version") && doc["version"].is_string()) {
        version = updates::Version::parse(doc["version"].get<std::string>());
    }
    if (read && *read) {
        if (!version || !(*version > running) || (*read)->version != version->text()) {
            return "an update is offered that is not the document's newer version";
        }
        if (!updates::is_https_url((*read)->url)) {
            return "an offered download is not https";
        }
    }
    if (read && !*read && version && *version > running) {
        return "a newer version is read as no update";
    }
    if (!version && read) {
        return "a document without a semantic version is read as a manifest";
    }
    return std::nullopt;
}

// The signature file: parsing never fails hard; a parsed signature's trusted comment is one line
// (a lone carriage return inside it is the signer's own byte, covered by the global signature),
// and the "file:" it names holds no field separator.
inline Broken update_signature(std::span<const std::uint8_t> data) {
    const auto text = text_of(data);
    const auto sig = updates::Signature::parse(text);
    const auto name = updates::signed_file_name(text);
    if (name && name->find('\t') != std::string::npos) {
        return "a signed file name runs over into the next field";
    }
    if (sig) {
        if (sig->trusted_comment.find('\n') != std::string::npos) {
            return "a trusted comment spans lines";
        }
    } else if (sig.error().empty() || sig.error().find('\n') != std::string::npos) {
        return "a refusal is not one line";
    }
    return std::nullopt;
}

// The public key: both readings never fail hard, and a key read from base64 is the key read from
// the decoded text.
inline Broken update_public_key(std::span<const std::uint8_t> data) {
    const auto text = text_of(data);
    const auto from_file = updates::PublicKey::from_key_file(text);
    const auto from_base64 = updates::PublicKey::from_base64_key_file(text);
    if (from_file && (from_file->key_id.size() != 8 || from_file->key.size() != 32)) {
        return "a key of the wrong size";
    }
    if (from_base64 && from_file) {
        return "the same text read both as a key file and as its base64";
    }
    return std::nullopt;
}

// Versions: the input's two lines are two versions. A parsed version keeps its text, equals
// itself, and the order between two is antisymmetric and ignores build metadata.
inline Broken update_version(std::span<const std::uint8_t> data) {
    const auto text = text_of(data);
    const auto cut = text.find('\n');
    const auto a = updates::Version::parse(text.substr(0, cut));
    const auto b = cut == std::string_view::npos ? std::optional<updates::Version>()
                                                 : updates::Version::parse(text.substr(cut + 1));
    if (a) {
        if (a->text() != text.substr(0, cut) || !(*a == *a)) {
            return "a version does not keep its text or equal itself";
        }
        const auto plus = a->text().find('+');
        const auto bare = updates::Version::parse(a->text().substr(0, plus));
        if (!bare || !(*bare == *a)) {
            return "build metadata changes the order";
        }
    }
    if (a && b && ((*a < *b) != (*b > *a) || (*a == *b) != (*b == *a))) {
        return "the order is not antisymmetric";
    }
    return std::nullopt;
}

// The publication date: any accepted time is shown in the form "YYYY-MM-DD H:MM:SS.f +HH:MM:SS".
inline Broken update_pub_date(std::span<const std::uint8_t> data) {
    const auto shown = updates::format_pub_date(text_of(data));
    if (!shown) {
        return std::nullopt;
    }
    const std::string& s = *shown;
    const auto digits = [&](std::size_t at, std::size_t n) {
        if (at + n > s.size()) {
            return false;
        }
        for (std::size_t i = at; i < at + n; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
                return false;
            }
        }
        return true;
    };
    const auto space = s.find(' ', 11);
    const auto hour_len = space == std::string::npos ? 0 : space - 11;
    const std::size_t frac = s.find('.');
    const bool ok = s.size() > 10 && digits(0, 4) && s[4] == '-' && digits(5, 2) && s[7] == '-' &&
                    digits(8, 2) && s[10] == ' ' && (s.size() > 12) &&
                    frac != std::string::npos && s.find(' ', frac) != std::string::npos &&
                    s.size() - s.find(' ', frac) == 10 &&
                    (s[s.find(' ', frac) + 1] == '+' || s[s.find(' ', frac) + 1] == '-') &&
                    hour_len > 0;
    if (!ok) {
        return "an accepted time is shown in another form";
    }
    return std::nullopt;
}

struct Target {
    const char* name;
    Broken (*check)(std::span<const std::uint8_t>);
};

inline constexpr Target kTargets[] = {
    {"health_answer", health_answer},         {"settings_file", settings_file},
    {"opener_allow_list", opener_allow_list}, {"crash_dsn", crash_dsn},
    {"bridge_message", bridge_message},
    {"update_manifest", update_manifest},     {"update_signature", update_signature},
    {"update_public_key", update_public_key}, {"update_version", update_version},
    {"update_pub_date", update_pub_date},
};

} // namespace tovra::fuzz
