/*
 * Holds utf8_lossy and is_valid_utf8 to the same byte strings, first in a table of named cases,
 * then with short tails set between ASCII runs of varying length. Validity has no column of its
 * own: it is expected exactly where the expected text equals the input, because a replacement
 * changes ill-formed input.
 */
#include "utf8_lossy.h"

#include <gtest/gtest.h>

namespace talvorin {
namespace {

    struct LossyCase {
        char const* label;
        std::string_view bytes;
        std::string_view text;
    };

    class Utf8Lossy : public testing::TestWithParam<LossyCase> { };

    TEST_P(Utf8Lossy, ReplacesMaximalBadSubsequences)
    {
        EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().text);
        EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().bytes == GetParam().text);
    }

// A macro rather than a constant, so that it joins neighbouring string literals: FFFD FFFD is one
// six-byte literal.
#define FFFD "\xEF\xBF\xBD"

    // The number of replacements matters here. E6 AF could begin a valid character, so together
    // they give one; ED allows no second byte above 9F, so ED A0 80 falls apart into three. Some
    // literals are split because \x80b would be read as one longer hex escape, and nul_kept passes
    // its length since the NUL would otherwise end it.
    INSTANTIATE_TEST_SUITE_P(Bytes, Utf8Lossy,
        testing::Values(LossyCase { "ascii", "{\"a\":1}", "{\"a\":1}" }, LossyCase { "chinese", "比分", "比分" },
            LossyCase { "four_byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },
            LossyCase { "latin1", "caf\xE9!", "caf" FFFD "!" },
            LossyCase { "lone_continuation",
                "a\x80"
                "b",
                "a" FFFD "b" },
            LossyCase { "truncated_three",
                "\xE6\xAF"
                "x",
                FFFD "x" },
            LossyCase { "truncated_at_end", "ok\xF0\x9F\x98", "ok" FFFD },
            LossyCase { "overlong", "\xC0\xAF", FFFD FFFD }, LossyCase { "surrogate", "\xED\xA0\x80", FFFD FFFD FFFD },
            LossyCase { "beyond_unicode", "\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD }, LossyCase { "ff", "\xFF", FFFD },
            LossyCase { "nul_kept", std::string_view("a\0b", 3), std::string_view("a\0b", 3) }),
        [](auto const& info) { return std::string(info.param.label); });

    // ASCII runs are skipped eight bytes at a time: whatever follows a run
    // must be read the same whether the run ends inside a word, at its edge or
    // in the tail, and ASCII after it must still be copied.
    TEST(Utf8Lossy, ReadsWhatFollowsAnAsciiRunOfAnyLength)
    {
        struct Tail {
            char const* label;
            std::string_view bytes;
            std::string_view text;
        };
        // Only ASCII or nothing follows a tail, so a truncated one is never completed by what
        // comes next. The _top rows stop just below the first allowed second byte: E0 9F against
        // A0, F0 8F against 90.
        Tail const tails[] = {
            { "nothing", "", "" },
            { "chinese", "比", "比" },
            { "four_byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },
            { "lone_continuation", "\x80", FFFD },
            { "highest_byte", "\xFF", FFFD },
            { "truncated", "\xE6\xAF", FFFD },
            { "overlong_two", "\xC0\x80", FFFD FFFD },
            { "overlong_two_c1", "\xC1\xBF", FFFD FFFD },
            { "overlong_three", "\xE0\x80\x80", FFFD FFFD FFFD },
            { "overlong_three_top", "\xE0\x9F\xBF", FFFD FFFD FFFD },
            { "overlong_four", "\xF0\x80\x80\x80", FFFD FFFD FFFD FFFD },
            { "overlong_four_top", "\xF0\x8F\xBF\xBF", FFFD FFFD FFFD FFFD },
            { "surrogate", "\xED\xBF\xBF", FFFD FFFD FFFD },
        };
        // Every ASCII byte value shows up in some run, DEL and NUL included.
        std::string ascii;
        for (int c = 0x7F; ascii.size() < 160; c = c == 0 ? 0x7F : c - 1)
            ascii.push_back(static_cast<char>(c));
        for (auto const& tail : tails) {
            // Words are counted from the start of the run: 8 and 16 end on an edge, while 7, 9 and
            // 17 end beside one.
            for (std::size_t before = 0; before <= 17; ++before) {
                for (std::size_t after : { 0, 1, 7, 8, 9, 16 }) {
                    SCOPED_TRACE(std::string(tail.label) + " after " + std::to_string(before) + " ASCII bytes, "
                        + std::to_string(after) + " more after it");
                    // Starts below 64 and lengths up to 17 stay inside the 160 characters, so
                    // substr does not come back short.
                    std::string run = ascii.substr(before * 5 % 64, before);
                    std::string rest = ascii.substr(after * 3 % 64, after);
                    std::string bytes = run + std::string(tail.bytes) + rest;
                    std::string text = run + std::string(tail.text) + rest;
                    EXPECT_EQ(utf8_lossy(bytes), text);
                    EXPECT_EQ(is_valid_utf8(bytes), tail.bytes == tail.text);
                }
            }
        }
    }

}
}
