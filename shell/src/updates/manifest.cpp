/*
 * Parses a release manifest's JSON into the Release this build should offer, or into nothing when
 * the manifest's version is not newer than the running one. read_manifest checks the version
 * first, so an older or equal version is accepted without looking at notes, date or platforms.
 * Only a newer version has those checked and its first matching platform entry chosen.
 * is_https_url is the check applied to that entry's download address.
 */
#include "updates/manifest.hpp"

#include "updates/pub_date.hpp"

#include <nlohmann/json.hpp>

namespace tovra::updates {

namespace {

using nlohmann::json;

std::unexpected<std::string> invalid(std::string_view why) {
    return std::unexpected("the answer is not a valid release manifest: " + std::string(why));
}

std::string joined(std::span<const std::string> targets) {
    std::string out;
    for (const auto& t : targets) {
        out += (out.empty() ? "" : " or ") + t;
    }
    return out;
}

} // namespace

bool is_https_url(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) {
            return false;
        }
    }
    const char first = url[kScheme.size()];
    return first != '/' && first != '?' && first != '#';
}

std::expected<std::optional<Release>, std::string>
read_manifest(std::string_view body, const Version& running, std::span<const std::string> targets) {
    // Parsing without exceptions: malformed text gives a discarded value instead of throwing.
    const json doc = json::parse(body, nullptr, false);
    if (doc.is_discarded()) {
        return invalid("it is not JSON");
    }
    if (!doc.is_object()) {
        return invalid("it is not a JSON object");
    }
    const auto version_field = doc.find("version");
    if (version_field == doc.end() || !version_field->is_string()) {
        return invalid("it has no version");
    }
    const auto version = Version::parse(version_field->get<std::string>());
    if (!version) {
        return invalid("its version \"" + version_field->get<std::string>() +
                       "\" is not a semantic version");
    }
    // An equal or older version means no update, even when the rest of the manifest is malformed.
    if (*version <= running) {
        return std::optional<Release>();
    }

    Release release;
    release.version = version->text();
    // notes and pub_date may be absent or null. Any other non-string value fails the whole
    // manifest.
    if (const auto notes = doc.find("notes"); notes != doc.end() && !notes->is_null()) {
        if (!notes->is_string()) {
            return invalid("its notes are not text");
        }
        release.notes = notes->get<std::string>();
    }
    if (const auto date = doc.find("pub_date"); date != doc.end() && !date->is_null()) {
        const auto shown =
            date->is_string() ? format_pub_date(date->get<std::string>()) : std::nullopt;
        if (!shown) {
            return invalid("its pub_date is not an RFC 3339 time");
        }
        release.date = *shown;
    }

    const auto platforms = doc.find("platforms");
    if (platforms != doc.end() && !platforms->is_object()) {
        return invalid("its platforms are not an object");
    }
    // targets are tried in order and the first one present decides. A malformed entry for it is a
    // failure, not a reason to try the next target.
    for (const auto& target : targets) {
        if (platforms == doc.end() || !platforms->contains(target)) {
            continue;
        }
        const auto& entry = (*platforms)[target];
        const auto url = entry.is_object() ? entry.find("url") : entry.end();
        const auto signature = entry.is_object() ? entry.find("signature") : entry.end();
        if (!entry.is_object() || url == entry.end() || !url->is_string() ||
            signature == entry.end() || !signature->is_string()) {
            return invalid("the download for " + target + " needs a url and a signature");
        }
        release.url = url->get<std::string>();
        // The address is checked after copying, so a rejected manifest returns only the error,
        // never the release.
        if (!is_https_url(release.url)) {
            return std::unexpected("the download address for " + target + " is not https");
        }
        release.signature = signature->get<std::string>();
        return std::optional<Release>(std::move(release));
    }
    // Also reached when platforms is missing entirely or lists none of the targets.
    return std::unexpected("the release manifest has no download for this platform (" +
                           joined(targets) + ")");
}

} // namespace tovra::updates
