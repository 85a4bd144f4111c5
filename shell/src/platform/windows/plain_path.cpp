/*
 * Removes the verbatim "\\?\" prefix from a path only when the rest still works as a plain path.
 * plain_path picks the prefix form (UNC or drive) and checks the length. It then passes the
 * remaining components to plain_parts, which splits them at backslashes and asks plain_part about
 * each one. plain_part turns down a component when the plain form would read it differently, and
 * uses is_device_name for reserved names. If any check fails, the input comes back unchanged.
 */
#include "platform/windows/plain_path.hpp"

#include <algorithm>
#include <array>
#include <cwctype>

#include <windows.h>

namespace tovra::platform::win {

namespace {

constexpr std::wstring_view kVerbatim = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUnc = L"\\\\?\\UNC\\";

// The name is cut at its first dot, then trailing spaces are stripped and it is uppercased before
// the comparison. Example: "Com1 .log" becomes "Com1 ", then "Com1", then "COM1", which matches.
bool is_device_name(std::wstring_view part) {
    // A device name stays one with any extension: "nul.txt" still opens NUL.
    part = part.substr(0, part.find(L'.'));
    while (!part.empty() && part.back() == L' ') {
        part.remove_suffix(1);
    }
    std::wstring upper(part);
    std::ranges::transform(upper, upper.begin(), [](wchar_t c) { return std::towupper(c); });
    static constexpr std::array<std::wstring_view, 6> kPlain{L"CON",  L"PRN",    L"AUX",
                                                             L"NUL",  L"CONIN$", L"CONOUT$"};
    if (std::ranges::find(kPlain, upper) != kPlain.end()) {
        return true;
    }
    // COM1–COM9 and LPT1–LPT9, also with the superscript digits ¹ ² ³.
    if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
        // The size check of 4 means "COM10" is not treated as a device name.
        const wchar_t d = upper[3];
        return (d >= L'1' && d <= L'9') || d == L'\u00b9' || d == L'\u00b2' || d == L'\u00b3';
    }
    return false;
}

bool plain_part(std::wstring_view part) {
    if (part.empty() || part == L"." || part == L"..") {
        return false; // the verbatim form keeps these literally; the plain form would fold them
    }
    // Plain paths drop a trailing dot or space, so "a." would name "a".
    if (part.back() == L'.' || part.back() == L' ') {
        return false;
    }
    for (const wchar_t c : part) {
        // Control characters below 0x20 and the reserved punctuation are invalid in a plain path.
        if (c < 0x20 || std::wstring_view(L"<>:\"/|?*").find(c) != std::wstring_view::npos) {
            return false;
        }
    }
    return !is_device_name(part);
}

// An empty rest counts as plain. A doubled separator yields an empty part and fails: in "a\\\\b",
// "a" passes, then the part before the next backslash is empty.
bool plain_parts(std::wstring_view rest) {
    while (!rest.empty()) {
        const auto cut = rest.find(L'\\');
        if (!plain_part(rest.substr(0, cut))) {
            return false;
        }
        if (cut == std::wstring_view::npos) {
            break;
        }
        rest.remove_prefix(cut + 1);
        if (rest.empty()) {
            break; // one trailing separator is fine
        }
    }
    return true;
}

} // namespace

std::wstring plain_path(std::wstring_view path) {
    // The UNC prefix has to be tested first, because it also starts with the bare verbatim prefix.
    if (path.starts_with(kVerbatimUnc)) {
        std::wstring_view rest = path.substr(kVerbatimUnc.size());
        // The 2 accounts for the "\\\\" that replaces the prefix. A rest of 258 characters gives
        // 260, which is not below MAX_PATH, so the prefix stays. Server and share names go through
        // the same component checks.
        if (rest.size() + 2 < MAX_PATH && plain_parts(rest)) {
            return L"\\\\" + std::wstring(rest);
        }
        return std::wstring(path);
    }
    if (!path.starts_with(kVerbatim)) {
        return std::wstring(path);
    }
    const std::wstring_view rest = path.substr(kVerbatim.size());
    // Only a drive path has a plain form: "C:\…".
    const bool drive = rest.size() >= 3 && std::iswalpha(rest[0]) && rest[1] == L':' &&
                       rest[2] == L'\\';
    // The "C:\" head is skipped because its colon would fail plain_part. Example: "\\?\C:\nul"
    // keeps its prefix, since "nul" is a device name.
    if (!drive || rest.size() >= MAX_PATH || !plain_parts(rest.substr(3))) {
        return std::wstring(path);
    }
    return std::wstring(rest);
}

} // namespace tovra::platform::win
