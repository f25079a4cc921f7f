/*
 * Checks the whole value before trimming it, then drops one optional sign and builds the number
 * digit by digit, leaving with nullopt at the first thing that does not fit.
 */
#include "retry_after.h"

#include <limits>

namespace talvorin {

namespace {

    bool is_header_text(char c)
    {
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte < 0x7f);
    }

    // Only ASCII can be left after the check above, so ASCII white space is all
    // the white space there is to strip.
    bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}

std::optional<std::uint64_t> parse_retry_after(std::optional<std::string_view> header_value)
{
    if (!header_value)
        return std::nullopt;
    std::string_view text = *header_value;
    for (char c : text) {
        if (!is_header_text(c))
            return std::nullopt;
    }
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);

    // One sign at most: a second "+" reaches the digit loop and is refused there.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;

    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t seconds = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently: at
        // 1844674407370955161 a next digit of 5 still fits and gives the maximum, while a 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (seconds > (kMax - digit) / 10)
            return std::nullopt;
        seconds = seconds * 10 + digit;
    }
    return seconds;
}

}
