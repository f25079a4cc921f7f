#include "js_string_literal.h"

#include "json_text.h"
#include "script_engine.h"

#include <gtest/gtest.h>

#include <optional>

using namespace talvorin;
using namespace std::literals;
using talvorin::testing::ScriptEngine;

namespace {

std::string literal_of(std::string_view text)
{
    std::string out;
    append_js_string_literal(out, text);
    return out;
}

// What the engine reads from a literal standing alone in a script, and
// whether anything in it ran as code.
std::string read_back(std::string const& literal)
{
    ScriptEngine engine;
    auto value = engine.run("globalThis.broken = false;\n(" + literal + ")");
    EXPECT_EQ(engine.run("String(globalThis.broken)"), "false") << literal;
    return value;
}

struct LiteralCase {
    std::string_view text;
    std::string_view literal;
    std::optional<std::string_view> reads {}; // when not the text itself
};

class JsStringLiteral : public ::testing::TestWithParam<LiteralCase> { };

TEST_P(JsStringLiteral, ReadsBackAsTheTextAndNothingRuns)
{
    auto const& param = GetParam();
    auto literal = literal_of(param.text);
    EXPECT_EQ(literal, param.literal);
    EXPECT_EQ(read_back(literal), param.reads.value_or(param.text));
}

INSTANTIATE_TEST_SUITE_P(Texts, JsStringLiteral,
    ::testing::Values(LiteralCase { "", "''" },
        LiteralCase { R"({"event":"live://tick","payload":[1,"x"]})", R"('{"event":"live://tick","payload":[1,"x"]}')" },
        LiteralCase { "'", R"('\'')" }, LiteralCase { "\\", R"('\\')" },
        // An escape of our own cannot be cancelled by the text's.
        LiteralCase { R"(\')", R"('\\\'')" },
        LiteralCase { "');globalThis.broken=true;('", R"('\');globalThis.broken=true;(\'')" },
        LiteralCase { R"(\\';globalThis.broken=true;//)", R"('\\\\\';globalThis.broken=true;//')" },
        LiteralCase { "</script><script>globalThis.broken=true</script>",
            "'</script><script>globalThis.broken=true</script>'" },
        LiteralCase { "a\nb\rc\td", R"('a\nb\rc\x09d')" },
        // NUL would end the C string the script is handed over as.
        LiteralCase { "a\0';globalThis.broken=true;'"sv, R"('a\x00\';globalThis.broken=true;\'')" },
        LiteralCase { "\x01\x1f\x7f", "'\\x01\\x1f\x7f'" },
        LiteralCase { "\xE2\x80\xA8", R"('\u2028')" },
        LiteralCase { "x\xE2\x80\xA9';globalThis.broken=true;'", R"('x\u2029\';globalThis.broken=true;\'')" },
        // Other characters led by E2, other scripts, and four-byte characters stay as they are.
        LiteralCase { "\xE2\x80\xA7\xE2\x82\xAC 中文 😀", "'\xE2\x80\xA7\xE2\x82\xAC 中文 😀'" },
        // Ill-formed UTF-8 reads as U+FFFD, one for each maximal ill-formed part.
        LiteralCase { "\xff'", "'\xEF\xBF\xBD\\''", "\xEF\xBF\xBD'" },
        LiteralCase { "\xED\xA0\x80", "'\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD'", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        LiteralCase { "\xE2\x80", "'\xEF\xBF\xBD'", "\xEF\xBF\xBD" },
        LiteralCase { "\xE2\x80'", "'\xEF\xBF\xBD\\''", "\xEF\xBF\xBD'" }));

TEST(JsStringLiteral, EveryByteAloneAndBeforeAQuote)
{
    ScriptEngine engine;
    for (int b = 0; b < 256; ++b) {
        std::string byte(1, static_cast<char>(b));
        std::string reads = b < 0x80 ? byte : "\xEF\xBF\xBD";
        EXPECT_EQ(engine.run("(" + literal_of(byte) + ")"), reads) << b;
        EXPECT_EQ(engine.run("(" + literal_of(byte + "'") + ")"), reads + "'") << b;
    }
}

TEST(JsStringLiteral, CarriesTheJsonTextTheShellWrites)
{
    // A lone surrogate in native text (its CESU-8 bytes) is written as U+FFFD.
    Json value = { { "text", "\xED\xA0\x80 ' \\ \" \xE2\x80\xA8 </script>" }, { "n", 1.5 } };
    auto json = to_json_text(value);
    ScriptEngine engine;
    EXPECT_EQ(engine.run("(" + literal_of(json) + ")"), json);
    EXPECT_EQ(engine.run("JSON.parse(" + literal_of(json) + ").text"),
        "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ' \\ \" \xE2\x80\xA8 </script>");
}

}
