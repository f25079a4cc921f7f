/*
 * Checks the steps a bridge message passes through: reading the token off the front of the text,
 * comparing it with a secret, and taking the rest apart into command, arguments and payload text.
 * The token and payload cases are tables fed to parameterised tests, while the refusal tests loop
 * over bad texts and expect one exact error message. Tokens and payloads come back as views into
 * the text passed in, so that text has to outlive the expectations that read them.
 */
#include "bridge_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace talvorin;

namespace {

struct TokenCase {
    char const* text;
    // An empty token and nullopt are different results: the first was read from a well-formed
    // start, the second means the text does not start as required.
    std::optional<std::string_view> token;
};

class MessageToken : public testing::TestWithParam<TokenCase> { };

TEST_P(MessageToken, IsReadFromTheStartOnly)
{
    EXPECT_EQ(message_token(GetParam().text), GetParam().token) << GetParam().text;
}

// The reader wants the exact opening, then a closing quote and a comma. So a leading space,
// another key in front, a number or an escape gives nullopt, and so does the valid JSON object
// holding just a token, because a brace follows the quote there.
INSTANTIATE_TEST_SUITE_P(Texts, MessageToken,
    testing::Values(TokenCase { R"({"token":"0a1b","cmd":"app.name","args":{}})", "0a1b" },
        TokenCase { R"({"token":"","cmd":"x"})", "" },
        TokenCase { R"({"cmd":"app.name","token":"0a1b"})", std::nullopt },
        TokenCase { R"( {"token":"0a1b","cmd":"x"})", std::nullopt },
        TokenCase { R"({"token":"0a\"1b","cmd":"x"})", std::nullopt },
        TokenCase { R"({"token":"0a1b"})", std::nullopt }, TokenCase { R"({"token":"0a1b)", std::nullopt },
        TokenCase { R"({"token":0,"cmd":"x"})", std::nullopt }, TokenCase { "not json", std::nullopt },
        TokenCase { "", std::nullopt }));

TEST(SameToken, NeedsEveryCharacter)
{
    EXPECT_TRUE(same_token("00ff", "00ff"));
    // The last characters are 0x65 and 0x66; their XOR, 0x03, stays in the accumulated difference
    // and makes it non-zero.
    EXPECT_FALSE(same_token("00fe", "00ff"));
    // The size check has to come first: the loop runs over the secret's length and would read a
    // fourth character this view does not have.
    EXPECT_FALSE(same_token("00f", "00ff"));
    // A longer token that starts with the secret is another token.
    EXPECT_FALSE(same_token("00ff0", "00ff"));
    EXPECT_FALSE(same_token("", "00ff"));
}

TEST(ReadBridgeMessage, TakesTheCommandAndItsArguments)
{
    auto call = read_bridge_message(R"({"token":"t","cmd":"event.emit","args":{"event":"live://tick","payload":[1,[2]]}})");
    ASSERT_TRUE(call.ok()) << call.error().message;
    EXPECT_EQ(call->cmd, "event.emit");
    // The payload is parsed as null in its place and then erased, so the arguments equal an object
    // that never had one.
    EXPECT_EQ(call->args, Json::parse(R"({"event":"live://tick"})"));
    EXPECT_EQ(call->payload, "[1,[2]]");

    for (auto const* text : { R"({"token":"t","cmd":"app.name"})", R"({"token":"t","cmd":"app.name","args":null})" }) {
        auto bare = read_bridge_message(text);
        ASSERT_TRUE(bare.ok()) << text;
        EXPECT_EQ(bare->args, Json::object()) << text;
        EXPECT_EQ(bare->payload, std::nullopt) << text;
    }
}

struct PayloadCase {
    char const* text;
    char const* args; // as built
    // Source text, not a re-serialised value: 1.5e3 keeps that spelling. A null payload is the
    // text "null", whereas nullopt means there was none.
    std::optional<std::string_view> payload;
};

class ReadPayload : public testing::TestWithParam<PayloadCase> { };

TEST_P(ReadPayload, IsTheArgumentsPayloadAsText)
{
    auto const& param = GetParam();
    auto call = read_bridge_message(param.text);
    ASSERT_TRUE(call.ok()) << param.text << ": " << call.error().message;
    EXPECT_EQ(call->args, Json::parse(param.args)) << param.text;
    EXPECT_EQ(call->payload, param.payload) << param.text;
    // The text reads as the value the whole message holds there.
    if (call->payload) {
        // Parses the whole message separately, so a view starting or ending at the wrong character
        // would not compare equal.
        EXPECT_EQ(Json::parse(*call->payload), Json::parse(param.text)["args"]["payload"]) << param.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, ReadPayload,
    testing::Values(
        PayloadCase {
            R"({"token":"t","cmd":"event.emit_to","args":{"target":"w","event":"e","payload":{"s":"}]\"","n":[1.5e3,true]}}})",
            R"({"target":"w","event":"e"})", R"({"s":"}]\"","n":[1.5e3,true]})" },
        PayloadCase {
            R"({"token":"t","cmd":"event.emit","args":{"payload":null,"event":"e"}})", R"({"event":"e"})", "null" },
        // Only the arguments' own payload: not the message's, nor one deeper down.
        PayloadCase { R"({"token":"t","cmd":"x","payload":1,"args":{"x":{"payload":2}}})", R"({"x":{"payload":2}})",
            std::nullopt },
        PayloadCase { R"({"token":"t","cmd":"x","args":[{"payload":1}]})", R"([{"payload":1}])", std::nullopt },
        // The arguments a parser keeps when they appear twice.
        PayloadCase { R"({"token":"t","cmd":"x","args":{"payload":1},"args":{"event":"e","payload":[2]}})",
            R"({"event":"e"})", "[2]" }));

TEST(ReadBridgeMessage, RefusesWhatIsNotJsonInsideOrAroundThePayload)
{
    auto message = [](std::string_view event, std::string_view payload, std::string_view end) {
        return R"({"token":"t","cmd":"event.emit","args":{"event":)" + std::string(event) + R"(,"payload":)"
            + std::string(payload) + std::string(end);
    };
    std::vector<std::string> texts;
    // Faults inside the payload would vanish if it were merely swapped for null, hence the check
    // of the whole text. 1e400 fits the JSON grammar but no double, and is refused too.
    for (std::string payload :
        { "[1,]", R"("\ud800")", R"(["\udc00"])", "1e400", "\"\xff\"", "\"\xED\xA0\x80\"", "tru", "[1]]", "[1] x" })
        texts.push_back(message(R"("e")", payload, "}}"));
    // Here the payload is good and the text around it is not: a lone surrogate in the event, a
    // brace too many, a stray comma, trailing text, a brace too few.
    for (auto [event, end] : { std::pair { R"("e\ud800")", "}}" }, std::pair { R"("e")", "}}}" },
             std::pair { R"("e")", ",}}" }, std::pair { R"("e")", "}} x" }, std::pair { R"("e")", "}" } })
        texts.push_back(message(event, "[1]", end));
    for (auto const& text : texts) {
        auto call = read_bridge_message(text);
        ASSERT_FALSE(call.ok()) << text;
        EXPECT_EQ(call.error().message, "bridge: malformed message") << text;
    }
}

TEST(ReadBridgeMessage, RefusesMalformedMessages)
{
    for (auto const* text : { "not json", "42", R"(["cmd"])", R"({"token":"t"})", R"({"token":"t","cmd":7})",
             R"({"token":"t","cmd":"x","args":{})" }) {
        auto call = read_bridge_message(text);
        ASSERT_FALSE(call.ok()) << text;
        EXPECT_EQ(call.error().message, "bridge: malformed message") << text;
    }
}

TEST(ReadBridgeMessage, RefusesDeepNestingBeforeParsing)
{
    // Needs a depth of at least 2, as the subtraction is unsigned. Depth 64 gives 62 brackets plus
    // the two objects, just at the limit.
    auto message = [](std::size_t depth) {
        // The message object is one level, "args" another.
        return R"({"token":"t","cmd":"event.emit","args":{"payload":)" + std::string(depth - 2, '[')
            + std::string(depth - 2, ']') + "}}";
    };
    EXPECT_TRUE(read_bridge_message(message(kMaxMessageNesting)).ok());
    auto refused = read_bridge_message(message(kMaxMessageNesting + 1));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "bridge: message refused: arguments nest deeper than 64 levels");
    // Far beyond what the main thread's stack could hold if anything recursed.
    auto hostile = read_bridge_message(message(2'000'000));
    ASSERT_FALSE(hostile.ok());
    EXPECT_EQ(hostile.error().message, refused.error().message);
}

}
