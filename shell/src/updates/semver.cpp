/*
 * Parses semantic version text in three steps: the build part after the first '+' is only
 * validated; the pre-release part after the first '-' of what remains is split on '.' and kept;
 * and the core must split into exactly three numbers without leading zeros. Because the build part
 * is never stored, it has no effect on ordering. Ordering compares the three numbers first, then
 * the pre-release identifiers one by one.
 */
#include "updates/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace tovra::updates {

namespace {

// An empty string counts as not all digits.
bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Empty parts are kept, so "1..2" gives {"1", "", "2"} and "" gives {""}; the later checks refuse
// those empty parts.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        s.remove_prefix(at + 1);
    }
}

std::optional<unsigned long long> number(std::string_view s) {
    // "0" is accepted but "01" is not.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        // from_chars reports an error for values above the range of unsigned long long.
        return std::nullopt; // too large
    }
    return value;
}

// Examples: "2" < "10" by length, "alpha" < "beta" by byte order, and "9" < "alpha" because a
// number sorts before a word.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_num = all_digits(a);
    const bool b_num = all_digits(b);
    if (a_num && b_num) {
        // Leading zeros are refused on parsing, so the longer number is the larger one.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        // Digit strings of equal length compare in byte order the same way they compare as
        // numbers.
        return a.compare(b) <=> 0;
    }
    if (a_num != b_num) {
        return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

} // namespace

std::optional<Version> Version::parse(std::string_view text) {
    Version v;
    v.text_ = std::string(text);
    std::string_view rest = text;
    // A '-' inside the build part is removed with it, so "1.0.0+a-b" has no pre-release.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        for (auto id : split(rest.substr(plus + 1), '.')) {
            if (!identifier_chars(id)) {
                return std::nullopt;
            }
        }
        rest = rest.substr(0, plus);
    }
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto id : split(rest.substr(dash + 1), '.')) {
            // Numeric identifiers with leading zeros such as "01" are refused, but a mixed
            // identifier such as "0a" is allowed.
            if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) {
                return std::nullopt;
            }
            v.pre_.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }
    const auto core = split(rest, '.');
    if (core.size() != 3) {
        return std::nullopt;
    }
    const auto major = number(core[0]);
    const auto minor = number(core[1]);
    const auto patch = number(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    v.major_ = *major;
    v.minor_ = *minor;
    v.patch_ = *patch;
    return v;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
    if (auto c =
            std::tie(major_, minor_, patch_) <=> std::tie(other.major_, other.minor_, other.patch_);
        c != 0) {
        return c;
    }
    if (pre_.empty() || other.pre_.empty()) {
        // A release comes after every pre-release of the same numbers.
        return pre_.empty() <=> other.pre_.empty();
    }
    const auto n = std::min(pre_.size(), other.pre_.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifiers(pre_[i], other.pre_[i]); c != 0) {
            return c;
        }
    }
    // All shared identifiers are equal, so the longer list is newer: "1.0.0-alpha" <
    // "1.0.0-alpha.1".
    return pre_.size() <=> other.pre_.size();
}

} // namespace tovra::updates
