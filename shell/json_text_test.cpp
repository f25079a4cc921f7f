/*
 * Compares to_json_text with the library's own dump on ordinary values and tries it on input too
 * deep for a recursive writer. The Nesting tests check the bracket scan on both sides of the exact
 * depth and on a very long text.
 */
#include "json_text.h"

#include <gtest/gtest.h>

using namespace talvorin;

namespace {

class JsonText : public testing::TestWithParam<char const*> { };

TEST_P(JsonText, WritesWhatTheLibraryWrites)
{
    auto value = Json::parse(GetParam());
    EXPECT_EQ(to_json_text(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// 18446744073709551615 is the largest unsigned 64-bit value, which must not turn into a
// floating-point number.
INSTANTIATE_TEST_SUITE_P(Values, JsonText,
    testing::Values("null", "true", "0", "-12", "18446744073709551615", "1.5", "1e300", R"("")",
        R"("中文 \"quoted\" \\ \n \u0001")", "[]", "{}", "[[]]", R"({"a":{}})", "[1,[2,[3,[]]],{}]",
        R"({"event":"live://tick","payload":{"matches":[{"id":7,"score":"1-0","odds":[1.85,2.1]}],"at":null},"source":"main"})",
        R"({"z":1,"a":2,"m":[{"y":true,"b":false}]})"));

TEST(JsonText, ReplacesInvalidUtf8)
{
    // The byte 0xFF cannot occur in UTF-8; the expected EF BF BD is U+FFFD encoded.
    Json value = { { "text", std::string("ok \xff end") } };
    EXPECT_EQ(to_json_text(value), "{\"text\":\"ok \xEF\xBF\xBD end\"}");
}

TEST(JsonText, WritesAMillionLevelsWithoutRecursion)
{
    constexpr std::size_t kDepth = 1'000'000;
    Json root = Json::array();
    // Each push goes into the innermost array alone, so the arrays around it do not reallocate and
    // the pointer stays valid.
    Json* innermost = &root;
    for (std::size_t i = 1; i < kDepth; ++i) {
        innermost->push_back(Json::array());
        innermost = &innermost->back();
    }
    auto text = to_json_text(root);
    // One opening and one closing bracket per level, with no commas, as each array holds at most
    // one child.
    EXPECT_EQ(text.size(), 2 * kDepth);
    EXPECT_EQ(text.substr(0, 3), "[[[");
    EXPECT_EQ(text.substr(text.size() - 3), "]]]");
}

struct NestingCase {
    char const* text;
    std::size_t depth; // the deepest nesting in the text
};

class Nesting : public testing::TestWithParam<NestingCase> { };

TEST_P(Nesting, CountsBracketsOutsideStrings)
{
    auto const& param = GetParam();
    EXPECT_FALSE(nests_deeper_than(param.text, param.depth)) << param.text;
    // Depth 0 has no smaller limit to try: 0 - 1 would wrap to a huge unsigned number.
    if (param.depth > 0) {
        EXPECT_TRUE(nests_deeper_than(param.text, param.depth - 1)) << param.text;
    }
}

// In the case with quoted brackets only the outer array and the one around "x\\" count, giving 2.
INSTANTIATE_TEST_SUITE_P(Texts, Nesting,
    testing::Values(NestingCase { "", 0 }, NestingCase { "42", 0 }, NestingCase { R"("[[[{{{")", 0 },
        NestingCase { "[]", 1 }, NestingCase { "[[],[[]],[]]", 3 }, NestingCase { R"({"a":[{"b":[]}]})", 4 },
        NestingCase { R"(["\"[[[", ["x\\"], "]]]"])", 2 }, NestingCase { R"({"token":"t","cmd":"c","args":{}})", 2 },
        // Stray closers do not hide later depth.
        NestingCase { "]]]][[", 2 }));

TEST(Nesting, StopsAtTheLimitOfAHugeText)
{
    std::string deep(5'000'000, '[');
    // The scan returns at the 65th bracket; the next line shows that exactly 64 levels still pass.
    EXPECT_TRUE(nests_deeper_than(deep, 64));
    EXPECT_FALSE(nests_deeper_than(std::string(64, '[') + std::string(64, ']'), 64));
}

}
