#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::updates {

// A semantic version "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]". Build metadata is kept for
// display but takes no part in the order, so "1.0.0+a" and "1.0.0+b" are equal.
class Version {
  public:
    // Nothing unless `text` is a well-formed semantic version (no leading zeros in numbers, no
    // empty identifiers, no "v" prefix).
    static std::optional<Version> parse(std::string_view text);

    // Release order: numbers first; a pre-release is older than its release
    // ("3.1.0-rc3" < "3.1.0"); pre-release identifiers compare one by one, numbers by value,
    // other identifiers by ASCII, numbers before other identifiers, and a shorter list that is a
    // prefix of a longer one first.
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }

    const std::string& text() const { return text_; }

  private:
    unsigned long long major_ = 0, minor_ = 0, patch_ = 0;
    std::vector<std::string> pre_;
    std::string text_;
};

} // namespace tovra::updates
