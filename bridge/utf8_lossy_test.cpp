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

#define FFFD "\xEF\xBF\xBD"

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

}
}
