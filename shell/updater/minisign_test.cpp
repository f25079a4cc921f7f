/*
 * Exercises the minisign decoders, verify and signed_version, first with keys and signatures made
 * by the test helpers, then with tables of comment fields and malformed files. When MINISIGN_PATH
 * is defined, a last test runs the real minisign tool and feeds its files through the same
 * functions. That guards against the helpers and the decoders agreeing with each other on a wrong
 * format.
 */
#include "minisign.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace talvorin::updater;
using namespace talvorin::updater::test;

TEST(Minisign, SignatureMadeInTheTestVerifies)
{
    auto key = make_key();
    auto pk = decode_public_key(public_key_setting(key));
    ASSERT_TRUE(pk.ok()) << pk.error().message;
    // The comment holds real tab characters, and the comparison below shows that decoding keeps
    // them.
    auto sig = decode_signature(sign(key, "archive bytes", "timestamp:1\tfile:a.tar.gz\tversion:0.2.0"));
    ASSERT_TRUE(sig.ok()) << sig.error().message;
    EXPECT_EQ(sig->trusted_comment, "timestamp:1\tfile:a.tar.gz\tversion:0.2.0");
    EXPECT_TRUE(verify(pk.value(), sig.value(), "archive bytes").ok());
    // One changed byte at the same length must fail, so the signature depends on the content.
    EXPECT_FALSE(verify(pk.value(), sig.value(), "archive bytez").ok());
}

struct VersionFieldCase {
    char const* comment;
    std::optional<std::string> expected;
};

class SignedVersion : public testing::TestWithParam<VersionFieldCase> { };

TEST_P(SignedVersion, ReadsTheTabSeparatedField) { EXPECT_EQ(signed_version(GetParam().comment), GetParam().expected); }

// "file:version:0.2.0" gives none because the field starts with another name, and a space does not
// separate fields. In "vv1.0.0" both leading letters are dropped, and the field after the value is
// left out.
INSTANTIATE_TEST_SUITE_P(Table, SignedVersion,
    testing::Values(VersionFieldCase { "version:0.2.0", "0.2.0" },
        VersionFieldCase { "timestamp:1\tversion:v0.2.0", "0.2.0" },
        VersionFieldCase { "timestamp:1\tfile:x\tversion:vv1.0.0\tother:y", "1.0.0" },
        VersionFieldCase { "timestamp:1\tfile:version:0.2.0", std::nullopt },
        VersionFieldCase { "timestamp:1 version:0.2.0", std::nullopt }, VersionFieldCase { "", std::nullopt }));

class MalformedInput : public testing::TestWithParam<std::pair<char const*, std::string>> { };

TEST_P(MalformedInput, DecodingFailsClearly)
{
    auto const& [what, text] = GetParam();
    // The case name selects the decoder: names starting with "key" go to decode_public_key, all
    // others to decode_signature.
    bool is_key = std::string(what).starts_with("key");
    // An input that decodes successfully yields an empty string, which the expectation below then
    // treats as a failure.
    auto error = is_key ? (decode_public_key(text).ok() ? std::string() : decode_public_key(text).error().message)
                        : (decode_signature(text).ok() ? std::string() : decode_signature(text).error().message);
    EXPECT_FALSE(error.empty()) << what;
}

// The inputs get progressively further into the decoders. "key_short" has valid lines, but its key
// line decodes to two bytes where 42 are required. "sig_two_lines" lacks the last two lines, while
// "sig_no_trusted" has four and fails on the prefix of the third.
INSTANTIATE_TEST_SUITE_P(Table, MalformedInput,
    testing::Values(std::pair<char const*, std::string> { "key_empty", "" },
        std::pair<char const*, std::string> { "key_not_base64", "!!!" },
        std::pair<char const*, std::string> { "key_one_line", base64(std::string("untrusted comment: x")) },
        std::pair<char const*, std::string> { "key_short", base64(std::string("untrusted comment: x\nRWQ=\n")) },
        std::pair<char const*, std::string> { "sig_not_base64", "%%%" },
        std::pair<char const*, std::string> { "sig_two_lines", base64(std::string("untrusted comment: x\nRUQ=\n")) },
        std::pair<char const*, std::string> {
            "sig_no_trusted", base64(std::string("untrusted comment: x\nRUQ=\nnope\nRUQ=\n")) }));

TEST(Minisign, NoKeyConfiguredIsAClearError)
{
    auto key = decode_public_key("");
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error().message, "no updater public key is configured, so no update can be verified");
}

#ifdef MINISIGN_PATH
// The Debian minisign tool's own keys and signatures are read and checked the same way.
TEST(Minisign, InteroperatesWithTheMinisignTool)
{
    TempDir dir;
    auto pub = dir.path() / "key.pub", sec = dir.path() / "key.sec", data = dir.path() / "a.tar.gz",
         sig = dir.path() / "a.sig";
    write_file(data, "release archive");
    // The command's output is discarded, so only its exit status reaches the assertions.
    auto run = [](std::string const& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
    // -W creates the secret key without a password, so the tool does not stop to ask for one.
    ASSERT_EQ(run(std::string(MINISIGN_PATH) + " -G -W -p " + pub.string() + " -s " + sec.string()), 0);
    // The single quotes keep the tab inside one shell argument.
    ASSERT_EQ(run(std::string(MINISIGN_PATH) + " -S -s " + sec.string() + " -m " + data.string() + " -x " + sig.string()
                  + " -t 'timestamp:1\tversion:0.2.0'"),
        0);
    // The setting is Base64 of the whole file, so the file is encoded once more although its key
    // line is Base64 already.
    auto pk = decode_public_key(base64(read_file(pub)));
    ASSERT_TRUE(pk.ok()) << pk.error().message;
    // minisign names the key id in the key file's comment (as a number, so
    // without leading zeros).
    auto comment = read_file(pub).substr(0, read_file(pub).find('\n'));
    auto named = std::stoull(comment.substr(comment.rfind(' ') + 1), nullptr, 16);
    // Comparing numbers makes leading zeros irrelevant, and it would fail if key_id_hex used the
    // wrong byte order.
    EXPECT_EQ(named, std::stoull(key_id_hex(pk->key_id), nullptr, 16)) << comment;
    auto signature = decode_signature(base64(read_file(sig)));
    ASSERT_TRUE(signature.ok()) << signature.error().message;
    EXPECT_TRUE(verify(pk.value(), signature.value(), "release archive").ok());
    EXPECT_EQ(signed_version(signature->trusted_comment), "0.2.0");

    // Its legacy format is refused even though the signature is genuine.
    ASSERT_EQ(
        run(std::string(MINISIGN_PATH) + " -S -l -s " + sec.string() + " -m " + data.string() + " -x " + sig.string()),
        0);
    // Decoding succeeds because decode_signature does not judge the algorithm tag; the refusal
    // comes from verify.
    auto legacy = decode_signature(base64(read_file(sig)));
    ASSERT_TRUE(legacy.ok());
    auto refused = verify(pk.value(), legacy.value(), "release archive");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "legacy (non-prehashed) minisign signatures are not accepted");
}
#endif
