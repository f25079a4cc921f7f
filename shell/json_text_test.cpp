/*
 * Checks the JSON text helpers against an independent answer: the writer against the library's own
 * dump, the depth scan against depths given by hand, and the member search against both an exact
 * text and what the parser keeps. Texts too deep to compare that way, or cut short, are checked by
 * size, limits and bounds instead.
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

INSTANTIATE_TEST_SUITE_P(Values, JsonText,
    testing::Values("null", "true", "0", "-12", "18446744073709551615", "1.5", "1e300", R"("")",
        R"("中文 \"quoted\" \\ \n \u0001")", "[]", "{}", "[[]]", R"({"a":{}})", "[1,[2,[3,[]]],{}]",
        R"({"event":"live://tick","payload":{"matches":[{"id":7,"score":"1-0","odds":[1.85,2.1]}],"at":null},"source":"main"})",
        R"({"z":1,"a":2,"m":[{"y":true,"b":false}]})"));

TEST(JsonText, ReplacesInvalidUtf8)
{
    Json value = { { "text", std::string("ok \xff end") } };
    EXPECT_EQ(to_json_text(value), "{\"text\":\"ok \xEF\xBF\xBD end\"}");
}

TEST(JsonText, WritesAMillionLevelsWithoutRecursion)
{
    constexpr std::size_t kDepth = 1'000'000;
    Json root = Json::array();
    // Stays valid as the tree grows: each array gets a single child, so the storage holding that
    // child is not reallocated afterwards. The root is level one, hence the loop from 1; three
    // levels would give "[[[]]]", twice the depth in characters.
    Json* innermost = &root;
    for (std::size_t i = 1; i < kDepth; ++i) {
        innermost->push_back(Json::array());
        innermost = &innermost->back();
    }
    auto text = to_json_text(root);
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
    // A depth equal to the limit still passes, so this check and the next pin the exact depth.
    // Depth 0 skips the second, where depth - 1 would wrap to the largest size_t.
    EXPECT_FALSE(nests_deeper_than(param.text, param.depth)) << param.text;
    if (param.depth > 0) {
        EXPECT_TRUE(nests_deeper_than(param.text, param.depth - 1)) << param.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, Nesting,
    testing::Values(NestingCase { "", 0 }, NestingCase { "42", 0 }, NestingCase { R"("[[[{{{")", 0 },
        NestingCase { "[]", 1 }, NestingCase { "[[],[[]],[]]", 3 }, NestingCase { R"({"a":[{"b":[]}]})", 4 },
        NestingCase { R"(["\"[[[", ["x\\"], "]]]"])", 2 }, NestingCase { R"({"token":"t","cmd":"c","args":{}})", 2 },
        // Stray closers do not hide later depth.
        NestingCase { "]]]][[", 2 }));

TEST(Nesting, StopsAtTheLimitOfAHugeText)
{
    std::string deep(5'000'000, '[');
    // Answers at the 65th bracket, without reading the rest.
    EXPECT_TRUE(nests_deeper_than(deep, 64));
    EXPECT_FALSE(nests_deeper_than(std::string(64, '[') + std::string(64, ']'), 64));
}

}

namespace {

struct MemberCase {
    char const* text;
    char const* key;
    std::optional<std::string_view> value;
};

class MemberText : public testing::TestWithParam<MemberCase> { };

TEST_P(MemberText, IsTheValueAParserKeeps)
{
    auto const& param = GetParam();
    // Compares the exact text, so a stray space or a lost quote fails here; the parser then
    // confirms the value independently of the table.
    EXPECT_EQ(member_text(param.text, param.key), param.value) << param.text;
    auto parsed = Json::parse(param.text);
    if (param.value) {
        EXPECT_EQ(Json::parse(*param.value), parsed[param.key]) << param.text;
    } else {
        EXPECT_FALSE(parsed.is_object() && parsed.contains(param.key)) << param.text;
    }
}

// In "]}\"\\" the first inner quote follows one backslash, an odd number, so the string goes on;
// the last follows two and closes it.
INSTANTIATE_TEST_SUITE_P(Texts, MemberText,
    testing::Values(MemberCase { R"({"a":1,"b":[2,{"c":3}]})", "b", R"([2,{"c":3}])" },
        MemberCase { R"({"a":1,"b":[2,{"c":3}]})", "a", "1" },
        MemberCase { " { \"a\" : \"x\" ,\n\t\"b\" : true\r} ", "b", "true" },
        MemberCase { R"({"a":1.5e3 ,"b":null})", "a", "1.5e3" },
        // Strings holding brackets, quotes and backslashes are skipped whole.
        MemberCase { R"({"a":"]}\"\\","b":2})", "b", "2" },
        MemberCase { R"({"a":"]}\"\\","b":2})", "a", R"("]}\"\\")" },
        MemberCase { R"({"a":"\\","b":{"x":"\\\"}"}})", "b", R"({"x":"\\\"}"})" },
        MemberCase { R"({"中":"文","a":"😀"})", "a", R"("😀")" }, MemberCase { R"({"中":"文"})", "中", R"("文")" },
        // Names compare as decoded; the last of two is the one kept.
        MemberCase { R"({"p\u0061yload":7})", "payload", "7" },
        MemberCase { R"({"a":1,"b":0,"a":{"x":[]}})", "a", R"({"x":[]})" },
        MemberCase { R"({"payload2":1,"xpayload":2,"pay\"load":3})", "payload", std::nullopt },
        MemberCase { R"({"b":{"a":1},"c":"\"a\":1"})", "a", std::nullopt }, MemberCase { "{}", "a", std::nullopt },
        MemberCase { R"([{"a":1}])", "a", std::nullopt }, MemberCase { R"("a")", "a", std::nullopt },
        MemberCase { "42", "a", std::nullopt }));

TEST(MemberText, StaysWithinTextsThatAreNotValid)
{
    std::string_view whole = R"({"a":"x\\","b":[{"c":"]"}],"d":1})";
    // Cuts the text at every length, inside names, strings and escapes too. For {"a": the answer
    // is an empty view at the end of the text, not nullopt.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        auto text = whole.substr(0, size);
        for (auto const* key : { "a", "b", "d" }) {
            auto value = member_text(text, key);
            if (value) {
                // Compares addresses, not contents: the bytes past the cut still exist in `whole`,
                // so an overrun would read them without crashing.
                EXPECT_TRUE(value->data() >= text.data() && value->data() + value->size() <= text.data() + text.size())
                    << text;
            }
        }
    }
}

}
