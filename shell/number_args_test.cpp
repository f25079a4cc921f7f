/*
 * Runs the integer and pixel checks over raw JSON text and compares either the accepted value or
 * the whole error message, so a change of wording fails here just as a change of range does. Each
 * table case is spliced into a one-key object and parsed, which lets the parser pick the number's
 * representation and so the branch of the check that is taken. Whether a case holds a value
 * decides which half of the test body applies.
 */
#include "number_args.h"

#include <gtest/gtest.h>

using namespace talvorin;

namespace {

struct WholeCase {
    char const* json;
    std::optional<std::int64_t> value; // nullopt: refused with `error`
    // Only the part after the common prefix; left empty and not compared when a value is expected.
    char const* error;
};

class WholeNumber : public testing::TestWithParam<WholeCase> { };

TEST_P(WholeNumber, IsAcceptedOnlyWithinItsRange)
{
    auto args = Json::parse(std::string(R"({"timeout":)") + GetParam().json + "}");
    auto result = optional_whole_number(args, "updater.check", "timeout", 1, kMaxTimeoutMs);
    if (GetParam().value) {
        // The assertion ends the test on an error, so the next line reads the value only from a
        // successful result.
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->value(), *GetParam().value);
    } else {
        ASSERT_FALSE(result.ok()) << GetParam().json;
        EXPECT_EQ(result.error().message, std::string("invalid args `timeout` for command `updater.check`: ") + GetParam().error);
    }
}

// 2e4 parses as a floating-point number yet passes, because truncating 20000.0 leaves it
// unchanged; 1500.5 is in range but truncates to 1500 and is refused with the range message.
// 18446744073709551615 is 2^64 − 1 and is compared unsigned, so it cannot wrap to −1 on the way.
INSTANTIATE_TEST_SUITE_P(TimeOuts, WholeNumber,
    testing::Values(WholeCase { "1", 1, "" }, WholeCase { "20000", 20000, "" }, WholeCase { "600000", 600000, "" },
        WholeCase { "2e4", 20000, "" },
        WholeCase { "0", std::nullopt, "invalid value: integer `0`, expected an integer from 1 to 600000" },
        WholeCase { "-1", std::nullopt, "invalid value: integer `-1`, expected an integer from 1 to 600000" },
        WholeCase { "600001", std::nullopt, "invalid value: integer `600001`, expected an integer from 1 to 600000" },
        WholeCase { "1500.5", std::nullopt,
            "invalid value: floating point `1500.5`, expected an integer from 1 to 600000" },
        WholeCase { "1e300", std::nullopt, "invalid value: floating point `1e+300`, expected an integer from 1 to 600000" },
        WholeCase { "18446744073709551615", std::nullopt,
            "invalid value: integer `18446744073709551615`, expected an integer from 1 to 600000" },
        WholeCase { "\"20000\"", std::nullopt, "invalid type: string \"20000\", expected an integer" },
        WholeCase { "true", std::nullopt, "invalid type: boolean `true`, expected an integer" }));

// An absent key and a null both succeed with an empty optional, so a caller can tell no value from
// a refused one.
TEST(WholeNumber, LeftOutOrNullIsNoValue)
{
    for (auto const* text : { R"({})", R"({"timeout":null})" }) {
        auto result = optional_whole_number(Json::parse(text), "updater.check", "timeout", 1, kMaxTimeoutMs);
        ASSERT_TRUE(result.ok()) << text;
        EXPECT_FALSE(result->has_value()) << text;
    }
}

TEST(WholeNumber, HandlesUpToTheLargestSafeInteger)
{
    auto at = [](char const* text) {
        return required_whole_number(Json::parse(text), "event.listen", "handler", 0, kMaxSafeInteger);
    };
    EXPECT_EQ(at(R"({"handler":9007199254740991})").value(), kMaxSafeInteger);
    EXPECT_EQ(at(R"({"handler":9007199254740992})").error().message,
        "invalid args `handler` for command `event.listen`: invalid value: integer `9007199254740992`, expected an "
        "integer from 0 to 9007199254740991");
    // A missing key has its own message without the argument prefix; a null would be refused as a
    // wrong type instead.
    EXPECT_EQ(at(R"({})").error().message, "command event.listen missing required key handler");
}

struct PixelCase {
    char const* json;
    std::optional<int> value;
    char const* error;
};

class Pixels : public testing::TestWithParam<PixelCase> { };

TEST_P(Pixels, AreRoundedWithinTheirRange)
{
    auto args = Json::parse(std::string(R"({"width":)") + GetParam().json + "}");
    auto result = optional_pixels(args, "webview.create_window", "width", 1, kMaxWindowPixels);
    if (GetParam().value) {
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->value(), *GetParam().value);
    } else {
        ASSERT_FALSE(result.ok()) << GetParam().json;
        EXPECT_EQ(result.error().message,
            std::string("invalid args `width` for command `webview.create_window`: ") + GetParam().error);
    }
}

// The range is checked before rounding, and halves round away from zero: 360.5 gives 361, while
// 2147483648, one past the largest 32-bit int, is refused before the cast to int.
INSTANTIATE_TEST_SUITE_P(Widths, Pixels,
    testing::Values(PixelCase { "360", 360, "" }, PixelCase { "360.4", 360, "" }, PixelCase { "360.5", 361, "" },
        PixelCase { "1", 1, "" }, PixelCase { "16384", 16384, "" },
        PixelCase { "0", std::nullopt, "invalid value: integer `0`, expected a number from 1 to 16384" },
        PixelCase { "16385", std::nullopt, "invalid value: integer `16385`, expected a number from 1 to 16384" },
        PixelCase { "-5", std::nullopt, "invalid value: integer `-5`, expected a number from 1 to 16384" },
        PixelCase { "1e300", std::nullopt, "invalid value: floating point `1e+300`, expected a number from 1 to 16384" },
        PixelCase { "2147483648", std::nullopt,
            "invalid value: integer `2147483648`, expected a number from 1 to 16384" },
        PixelCase { "\"wide\"", std::nullopt, "invalid type: string \"wide\", expected a number" }));

}
