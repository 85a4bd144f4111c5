/*
 * Parses an RFC 3339 time with a small cursor that consumes digits and single characters from the
 * front of the text, checking every field's range as it goes, then rebuilds the display form with
 * snprintf. The date is checked against the month's real length, leap years included. The fraction
 * is cut to nine digits and trimmed, and a "-00:00" offset is folded into "+". Any trailing text,
 * or any field out of range, makes the whole time invalid. For example,
 * "2026-03-02T09:05:00.250-05:30" becomes "2026-03-02 9:05:00.25 -05:30:00".
 */
#include "updates/pub_date.hpp"

#include <algorithm>
#include <cstdio>

namespace tovra::updates {

namespace {

// A cursor over the text; each call that succeeds consumes what it matched, and each call that
// fails consumes nothing, so a failed check leaves the position unchanged.
class Reader {
  public:
    explicit Reader(std::string_view s) : s_(s) {}

    // Exactly `n` digits.
    std::optional<int> digits(std::size_t n) {
        // Too few characters left fails before anything is consumed.
        if (s_.size() < n) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (s_[i] < '0' || s_[i] > '9') {
                return std::nullopt;
            }
            // Callers ask for at most four digits, so the value stays at or below 9999 and cannot
            // overflow an int.
            value = value * 10 + (s_[i] - '0');
        }
        s_.remove_prefix(n);
        return value;
    }
    bool take(char c) {
        if (s_.empty() || s_.front() != c) {
            return false;
        }
        s_.remove_prefix(1);
        return true;
    }
    bool take_any(std::string_view set) {
        if (s_.empty() || set.find(s_.front()) == std::string_view::npos) {
            return false;
        }
        s_.remove_prefix(1);
        return true;
    }
    std::string_view rest() const { return s_; }
    void skip(std::size_t n) { s_.remove_prefix(n); }

  private:
    std::string_view s_;
};

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must already be in 1..12 to index the table; format_pub_date checks this before
    // calling. For example, days_in(2024, 2) is 29 and days_in(2023, 2) is 28.
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

} // namespace

std::optional<std::string> format_pub_date(std::string_view rfc3339) {
    Reader r(rfc3339);
    const auto year = r.digits(4);
    if (!year || !r.take('-')) {
        return std::nullopt;
    }
    const auto month = r.digits(2);
    if (!month || *month < 1 || *month > 12 || !r.take('-')) {
        return std::nullopt;
    }
    const auto day = r.digits(2);
    // Checks the day against the month's length, so "2023-02-29" and "2026-04-31" are refused.
    if (!day || *day < 1 || *day > days_in(*year, *month)) {
        return std::nullopt;
    }
    // RFC 3339 allows a lower-case "t" and, for readability, a space.
    if (!r.take_any("Tt ")) {
        return std::nullopt;
    }
    const auto hour = r.digits(2);
    if (!hour || *hour > 23 || !r.take(':')) {
        return std::nullopt;
    }
    const auto minute = r.digits(2);
    if (!minute || *minute > 59 || !r.take(':')) {
        return std::nullopt;
    }
    const auto second = r.digits(2);
    // A leap second such as ":60" is refused.
    if (!second || *second > 59) {
        return std::nullopt;
    }
    std::string fraction;
    if (r.take('.')) {
        const auto rest = r.rest();
        std::size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
            ++n;
        }
        if (n == 0) {
            return std::nullopt;
        }
        // All fraction digits are consumed but only the first nine are kept: ".1234567890" keeps
        // "123456789". A '.' with no digit after it is invalid.
        fraction = std::string(rest.substr(0, std::min<std::size_t>(n, 9)));
        r.skip(n);
    }
    // Trailing zeros go and at least one digit stays: ".500" gives "5", and ".000" or no fraction
    // at all gives "0".
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    if (fraction.empty()) {
        fraction = "0";
    }
    char sign = '+';
    int off_hour = 0;
    int off_minute = 0;
    // Without 'Z' the offset must be a sign, two hour digits, ':' and two minute digits, such as
    // "+05:30".
    if (!r.take_any("Zz")) {
        if (r.take('+')) {
            sign = '+';
        } else if (r.take('-')) {
            sign = '-';
        } else {
            return std::nullopt;
        }
        const auto h = r.digits(2);
        if (!h || *h > 23 || !r.take(':')) {
            return std::nullopt;
        }
        const auto m = r.digits(2);
        if (!m || *m > 59) {
            return std::nullopt;
        }
        off_hour = *h;
        off_minute = *m;
        if (off_hour == 0 && off_minute == 0) {
            sign = '+'; // "-00:00" (offset unknown) reads as UTC
        }
    }
    // Anything left after the offset, even a single space, makes the time invalid.
    if (!r.rest().empty()) {
        return std::nullopt;
    }
    char head[96];
    // `%d` prints the hour without padding, so 09 is printed as "9"; the other fields are
    // zero-padded.
    std::snprintf(head, sizeof head, "%04d-%02d-%02d %d:%02d:%02d.", *year, *month, *day, *hour,
                  *minute, *second);
    char offset[48];
    // RFC 3339 offsets carry no seconds, so ":00" is always appended.
    std::snprintf(offset, sizeof offset, " %c%02d:%02d:00", sign, off_hour, off_minute);
    return std::string(head) + fraction + offset;
}

} // namespace tovra::updates
