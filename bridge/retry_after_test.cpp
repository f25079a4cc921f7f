/*
 * Runs parse_retry_after over a table of header values, one parameterised test per row, and
 * compares whole optionals, so that a refused value and a parsed zero stay distinct.
 */
#include "retry_after.h"

#include <gtest/gtest.h>

namespace talvorin {
namespace {

    struct RetryAfterCase {
        // Becomes the last part of the test's name through the generator that closes the table, so
        // it has to be unique in the suite.
        char const* label;
        // nullopt stands for a missing header, a different input from one that is present but
        // empty.
        std::optional<std::string_view> header;
        std::optional<std::uint64_t> expected;
    };

    class RetryAfter : public testing::TestWithParam<RetryAfterCase> { };

    TEST_P(RetryAfter, ReadsWholeSecondsOnly) { EXPECT_EQ(parse_retry_after(GetParam().header), GetParam().expected); }

    // The two rows around 2^64 differ only in their last digit: the one ending in 615 is the
    // largest value that fits, the one ending in 616 the first that does not.
    INSTANTIATE_TEST_SUITE_P(Values, RetryAfter,
        testing::Values(RetryAfterCase { "absent", std::nullopt, std::nullopt }, RetryAfterCase { "plain", "30", 30 },
            RetryAfterCase { "padded", " 12 ", 12 }, RetryAfterCase { "tabs", "\t7\t", 7 },
            RetryAfterCase { "plus", "+5", 5 }, RetryAfterCase { "zero", "0", 0 },
            RetryAfterCase { "leading_zeros", "007", 7 }, RetryAfterCase { "negative", "-1", std::nullopt },
            RetryAfterCase { "fraction", "1.5", std::nullopt },
            RetryAfterCase { "http_date", "Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt },
            RetryAfterCase { "sign_alone", "+", std::nullopt }, RetryAfterCase { "double_sign", "++5", std::nullopt },
            RetryAfterCase { "empty", "", std::nullopt }, RetryAfterCase { "blank", "   ", std::nullopt },
            RetryAfterCase { "inner_space", "1 2", std::nullopt },
            RetryAfterCase { "u64_max", "18446744073709551615", 18446744073709551615ull },
            RetryAfterCase { "overflow", "18446744073709551616", std::nullopt },
            RetryAfterCase { "non_ascii", "5\xc2\xa0", std::nullopt },
            RetryAfterCase { "control", "5\x01", std::nullopt }, RetryAfterCase { "delete", "5\x7f", std::nullopt },
            // White space other than a tab is no header text, even where it would be trimmed.
            RetryAfterCase { "line_break", "5\r\n", std::nullopt }, RetryAfterCase { "vertical_tab", "\v7", std::nullopt }),
        [](auto const& info) { return std::string(info.param.label); });

}
}
