/*
 * Parses and orders semantic versions and checks the form of RFC 3339 timestamps; a failed parse
 * or check returns the first problem found. parse_semver cuts a text into build metadata,
 * pre-release and core, and hands the pieces to small helpers that apply the rules for digits and
 * leading zeros. compare relies on those rules when it orders numeric identifiers as text.
 * check_rfc3339 stands apart: it walks the character positions and yields only success or an
 * error, no parsed date.
 */
#include "version.h"

#include <charconv>

namespace talvorin::updater {

namespace {

    bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

    // False for an empty text, so an absent number is not taken for a numeric one.
    bool all_digits(std::string_view s)
    {
        for (char c : s)
            if (!is_digit(c))
                return false;
        return !s.empty();
    }

    Result<std::uint64_t> numeric_part(std::string_view part, char const* what)
    {
        if (part.empty())
            return Error { std::string("empty ") + what + " version number" };
        if (!all_digits(part))
            return Error { std::string("invalid character in ") + what + " version number" };
        if (part.size() > 1 && part[0] == '0')
            return Error { std::string("invalid leading zero in ") + what + " version number" };
        std::uint64_t value = 0;
        // Only digits get here, so the one way to fail is overflow: 99999999999999999999 exceeds
        // the 64-bit maximum 18446744073709551615 and is refused instead of wrapped.
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc {} || end != part.data() + part.size())
            return Error { std::string(what) + " version number is too large" };
        return value;
    }

    // Keeps empty pieces: `a..b` gives three parts and an empty text gives one empty part, which
    // is how callers notice missing identifiers. The parts are views into text and must not
    // outlive it.
    std::vector<std::string_view> split(std::string_view text, char sep)
    {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        while (true) {
            auto pos = text.find(sep, start);
            parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
            if (pos == std::string_view::npos)
                return parts;
            start = pos + 1;
        }
    }

    // numeric_rule is on for pre-releases, where `01` is refused but `0` and `01a` pass; build
    // metadata such as `+007` goes without it.
    Result<std::vector<std::string>> identifiers(std::string_view text, char const* what, bool numeric_rule)
    {
        std::vector<std::string> out;
        for (auto id : split(text, '.')) {
            if (id.empty())
                return Error { std::string("empty identifier segment in ") + what };
            for (char c : id)
                if (!is_ident_char(c))
                    return Error { std::string("invalid character in ") + what };
            if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
                return Error { std::string("invalid leading zero in ") + what + " identifier" };
            out.emplace_back(id);
        }
        return out;
    }

    // month must already be 1 to 12, since it indexes the table. 2024 and 2000 are leap years,
    // 1900 is not.
    int days_in_month(int year, int month)
    {
        static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : days[month - 1];
    }

}

std::string SemVer::to_string() const
{
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < prerelease.size(); ++i)
        s += (i == 0 ? "-" : ".") + prerelease[i];
    if (!build.empty())
        s += "+" + build;
    return s;
}

// build takes no part, so two versions can compare equal here and still differ in to_string.
std::strong_ordering compare(SemVer const& a, SemVer const& b)
{
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A release ranks above any of its pre-releases.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() <=> b.prerelease.empty();
    for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
        auto const& x = a.prerelease[i];
        auto const& y = b.prerelease[i];
        bool xn = all_digits(x), yn = all_digits(y);
        std::strong_ordering c = std::strong_ordering::equal;
        // Without leading zeros a longer digit string is the larger number, so `11` beats `2` by
        // length, and equal lengths compare as text. This avoids a conversion that could overflow.
        if (xn && yn)
            c = x.size() != y.size() ? x.size() <=> y.size() : x.compare(y) <=> 0;
        else if (xn != yn)
            c = xn ? std::strong_ordering::less : std::strong_ordering::greater; // numeric ranks lower
        else
            c = x.compare(y) <=> 0;
        if (c != 0)
            return c;
    }
    // All shared identifiers are equal here, so the longer list ranks higher: `alpha` is below
    // `alpha.1`.
    return a.prerelease.size() <=> b.prerelease.size();
}

Result<SemVer> parse_semver(std::string_view text)
{
    while (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    if (text.empty())
        return Error { "empty string, expected a semver version" };

    SemVer v;
    // Build metadata is cut off first because it may contain a dash: in `1.2.3+a-b` the dash must
    // not start a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), "build metadata", false);
        if (!build)
            return build.error();
        v.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    // The first dash ends the core; later ones belong to the identifiers, as in `1.0.0-x-y`.
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), "pre-release", true);
        if (!pre)
            return pre.error();
        v.prerelease = std::move(pre.value());
        text = text.substr(0, dash);
    }
    auto parts = split(text, '.');
    if (parts.size() != 3)
        return Error { "expected MAJOR.MINOR.PATCH, found `" + std::string(text) + "`" };
    char const* names[] = { "major", "minor", "patch" };
    std::uint64_t* fields[] = { &v.major, &v.minor, &v.patch };
    for (int i = 0; i < 3; ++i) {
        auto n = numeric_part(parts[i], names[i]);
        if (!n)
            return n.error();
        *fields[i] = n.value();
    }
    return v;
}

// Each field up to the seconds sits at a fixed offset, and each step has to pass before the next
// one reads on. Year and month come before the day because the day's limit depends on both.
Result<Unit> check_rfc3339(std::string_view s)
{
    // full-date "T" partial-time [fraction] offset
    auto digits = [&](std::size_t pos, std::size_t count, char const* what) -> Result<int> {
        if (s.size() < pos + count)
            return Error { std::string("premature end of input in the ") + what };
        int value = 0;
        for (std::size_t i = pos; i < pos + count; ++i) {
            if (!is_digit(s[i]))
                return Error { std::string("the ") + what + " could not be parsed" };
            value = value * 10 + (s[i] - '0');
        }
        return value;
    };
    auto expect = [&](std::size_t pos, std::string_view allowed, char const* what) -> Result<Unit> {
        if (s.size() <= pos)
            return Error { std::string("premature end of input, expected ") + what };
        if (allowed.find(s[pos]) == std::string_view::npos)
            return Error { std::string("expected ") + what + " at position " + std::to_string(pos) };
        return Unit {};
    };
    auto year = digits(0, 4, "year");
    if (!year)
        return year.error();
    if (auto e = expect(4, "-", "`-` after the year"); !e)
        return e.error();
    auto month = digits(5, 2, "month");
    if (!month)
        return month.error();
    if (month.value() < 1 || month.value() > 12)
        return Error { "the month is out of range" };
    if (auto e = expect(7, "-", "`-` after the month"); !e)
        return e.error();
    auto day = digits(8, 2, "day");
    if (!day)
        return day.error();
    if (day.value() < 1 || day.value() > days_in_month(year.value(), month.value()))
        return Error { "the day is out of range for the month" };
    if (auto e = expect(10, "Tt ", "`T` between date and time"); !e)
        return e.error();
    auto hour = digits(11, 2, "hour");
    if (!hour)
        return hour.error();
    if (auto e = expect(13, ":", "`:` after the hour"); !e)
        return e.error();
    auto minute = digits(14, 2, "minute");
    if (!minute)
        return minute.error();
    if (auto e = expect(16, ":", "`:` after the minute"); !e)
        return e.error();
    auto second = digits(17, 2, "second");
    if (!second)
        return second.error();
    // Second 60 is let through for leap seconds, at any time of day.
    if (hour.value() > 23 || minute.value() > 59 || second.value() > 60)
        return Error { "the time is out of range" };
    // `2026-12-14T09:30:00` is 19 characters long; from here on the length varies.
    std::size_t pos = 19;
    if (pos < s.size() && s[pos] == '.') {
        std::size_t start = ++pos;
        while (pos < s.size() && is_digit(s[pos]))
            ++pos;
        if (pos == start)
            return Error { "the fractional second has no digits" };
    }
    if (pos >= s.size())
        return Error { "premature end of input, expected a UTC offset" };
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        // For `+08:00` the hour is at pos + 1, the colon at pos + 3 and the minute at pos + 4, six
        // characters in all. `+0800` fails at the colon.
        auto oh = digits(pos + 1, 2, "offset hour");
        if (!oh)
            return oh.error();
        if (auto e = expect(pos + 3, ":", "`:` in the UTC offset"); !e)
            return e.error();
        auto om = digits(pos + 4, 2, "offset minute");
        if (!om)
            return om.error();
        if (oh.value() > 23 || om.value() > 59)
            return Error { "the UTC offset is out of range" };
        pos += 6;
    } else {
        return Error { "expected a UTC offset (`Z` or `±hh:mm`) at position " + std::to_string(pos) };
    }
    if (pos != s.size())
        return Error { "unexpected trailing characters" };
    return Unit {};
}

}
