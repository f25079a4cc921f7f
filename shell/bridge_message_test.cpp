/*
 * Pins down how bridge messages are read: the token is taken from the raw text by position,
 * compared in full, and the rest is parsed only if its nesting is within the limit. The cases sit
 * on the edges of each rule, and refusals are checked by their exact wording, so changing an error
 * text means changing it here too.
 */
#include "bridge_message.h"

#include <gtest/gtest.h>

using namespace talvorin;

namespace {

struct TokenCase {
    char const* text;
    std::optional<std::string_view> token;
};

class MessageToken : public testing::TestWithParam<TokenCase> { };

TEST_P(MessageToken, IsReadFromTheStartOnly)
{
    EXPECT_EQ(message_token(GetParam().text), GetParam().token) << GetParam().text;
}

// An empty token is still a token, distinct from nullopt. The refusals cover a token that is not
// first, a leading space, an escaped quote (the scan stops at the backslash), a missing comma
// after the token, a missing closing quote and a token that is not a string.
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
    EXPECT_FALSE(same_token("00fe", "00ff"));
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
    EXPECT_EQ(call->args, Json::parse(R"({"event":"live://tick","payload":[1,[2]]})"));

    // Missing and null arguments both come out as an empty object, so a command handler does not
    // have to tell them apart.
    for (auto const* text : { R"({"token":"t","cmd":"app.name"})", R"({"token":"t","cmd":"app.name","args":null})" }) {
        auto bare = read_bridge_message(text);
        ASSERT_TRUE(bare.ok()) << text;
        EXPECT_EQ(bare->args, Json::object()) << text;
    }
}

TEST(ReadBridgeMessage, RefusesMalformedMessages)
{
    // The texts fail at different steps: some do not parse (the last lacks its final brace), some
    // parse to something other than an object, and some have no "cmd" or one that is not text.
    for (auto const* text : { "not json", "42", R"(["cmd"])", R"({"token":"t"})", R"({"token":"t","cmd":7})",
             R"({"token":"t","cmd":"x","args":{})" }) {
        auto call = read_bridge_message(text);
        ASSERT_FALSE(call.ok()) << text;
        EXPECT_EQ(call.error().message, "bridge: malformed message") << text;
    }
}

TEST(ReadBridgeMessage, RefusesDeepNestingBeforeParsing)
{
    // Two levels come from the objects, so depth 64 writes 62 opening brackets and depth 65 writes
    // 63. A depth below 2 would wrap around in the unsigned subtraction.
    auto message = [](std::size_t depth) {
        // The message object is one level, "args" another.
        return R"({"token":"t","cmd":"event.emit","args":{"payload":)" + std::string(depth - 2, '[')
            + std::string(depth - 2, ']') + "}}";
    };
    // The limit itself is still accepted; one level more is the first to be refused.
    EXPECT_TRUE(read_bridge_message(message(kMaxMessageNesting)).ok());
    auto refused = read_bridge_message(message(kMaxMessageNesting + 1));
    ASSERT_FALSE(refused.ok());
    // The 64 is spelled out here, so this line has to follow any change of kMaxMessageNesting.
    EXPECT_EQ(refused.error().message, "bridge: message refused: arguments nest deeper than 64 levels");
    // Far beyond what the main thread's stack could hold if anything recursed.
    auto hostile = read_bridge_message(message(2'000'000));
    ASSERT_FALSE(hostile.ok());
    EXPECT_EQ(hostile.error().message, refused.error().message);
}

}
