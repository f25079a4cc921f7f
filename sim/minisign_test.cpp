/*
 * Checks signing and key parsing against libsodium itself, with no key files on disk. KeyFile
 * makes a fresh pair and lays it out as key text, with switches that spoil one property at a time.
 * The first test parses such a text, signs with it and verifies both signatures with the public
 * key; the second feeds parse and load inputs they must refuse, plus one variant they must accept.
 */
#include "minisign.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sodium.h>
#include <vector>

namespace sim {
namespace {

std::vector<unsigned char> unbase64(std::string const& text)
{
    // The text's length is an upper bound for the decoded size; resize then trims to what was
    // written.
    std::vector<unsigned char> out(text.size());
    size_t length = 0;
    EXPECT_EQ(sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                  sodium_base64_VARIANT_ORIGINAL),
        0);
    out.resize(length);
    return out;
}

// A key file as `minisign -G -W` writes it, built from a fresh key pair.
struct KeyFile {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char id[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    enum class Check { Good, Bad, Zero };
    // Asking for an encrypted key changes just the two marker bytes; the secret stays readable, so
    // a refusal has to come from the marker.
    std::string text(bool encrypted = false, Check checksum = Check::Good)
    {
        std::string raw = "Ed";
        raw += encrypted ? "Sc" : std::string(2, '\0');
        raw += "B2";
        // Stands for the derivation settings, which parse skips over in an unencrypted key.
        raw += std::string(32 + 8 + 8, '\0');
        std::string keynum(reinterpret_cast<char*>(id), 8);
        keynum.append(reinterpret_cast<char*>(sk), 64);
        unsigned char check[32];
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, 32);
        // The checksum covers the algorithm mark, then the id and secret, in the same order as
        // parse computes it.
        crypto_generichash_update(&state, reinterpret_cast<unsigned char const*>("Ed"), 2);
        crypto_generichash_update(&state, reinterpret_cast<unsigned char const*>(keynum.data()), keynum.size());
        crypto_generichash_final(&state, check, 32);
        // One flipped bit is enough for a mismatch, and the key pair itself remains valid.
        if (checksum == Check::Bad)
            check[0] ^= 1;
        if (checksum == Check::Zero)
            std::memset(check, 0, sizeof check);
        raw += keynum + std::string(reinterpret_cast<char*>(check), 32);
        return "untrusted comment: minisign secret key\n" + base64_encode(raw) + "\n";
    }
    KeyFile()
    {
        // sodium_init returns 1 when it has already run, as it will for the second KeyFile, so the
        // check is for not negative.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
};

TEST(Minisign, SignsInThePrehashedFormWithTheVersionTrusted)
{
    KeyFile file;
    auto key = MinisignKey::parse(file.text());
    ASSERT_TRUE(key) << key.error().message;
    std::string data = "release archive bytes";
    std::string comment = "timestamp:1\tfile:app.tar.gz\tversion:1.2.3";
    auto signature = key->sign(data, comment);

    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last newline would not be collected, so the count of four holds for lines
    // that end in one.
    for (size_t nl; (nl = signature.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(signature.substr(start, nl - start));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("untrusted comment: ", 0), 0u);
    EXPECT_EQ(lines[2], "trusted comment: " + comment);

    auto sig = unbase64(lines[1]);
    // Mark, key id and signature: 2 + 8 + 64.
    ASSERT_EQ(sig.size(), 74u);
    EXPECT_EQ(std::memcmp(sig.data(), "ED", 2), 0);
    EXPECT_EQ(std::memcmp(sig.data() + 2, file.id, 8), 0);
    unsigned char digest[64];
    crypto_generichash(digest, 64, reinterpret_cast<unsigned char const*>(data.data()), data.size(), nullptr, 0);
    EXPECT_EQ(crypto_sign_verify_detached(sig.data() + 10, digest, 64, file.pk), 0);
    // Changing a single bit of the digest must break verification, which shows that the success
    // above depends on the data.
    digest[0] ^= 1;
    EXPECT_NE(crypto_sign_verify_detached(sig.data() + 10, digest, 64, file.pk), 0);

    auto global = unbase64(lines[3]);
    // Rebuilds what the second signature covers: the first signature's 64 bytes, then the comment
    // without its label.
    std::string signed_text(reinterpret_cast<char const*>(sig.data() + 10), 64);
    signed_text += comment;
    EXPECT_EQ(crypto_sign_verify_detached(global.data(), reinterpret_cast<unsigned char const*>(signed_text.data()),
                  signed_text.size(), file.pk),
        0);

    auto pub = unbase64(key->public_key_base64());
    ASSERT_EQ(pub.size(), 42u);
    EXPECT_EQ(std::memcmp(pub.data() + 10, file.pk, 32), 0);
    // The id bytes 1 to 8 are printed in reverse order.
    EXPECT_EQ(key->key_id_hex(), "0807060504030201");
}

TEST(Minisign, RefusesKeysItCannotUse)
{
    KeyFile file;
    EXPECT_FALSE(MinisignKey::parse(file.text(true)));
    EXPECT_FALSE(MinisignKey::parse(file.text(false, KeyFile::Check::Bad)));
    // An all-zero checksum is accepted while the key pair agrees.
    EXPECT_TRUE(MinisignKey::parse(file.text(false, KeyFile::Check::Zero)));
    // Byte 40 lies in the public half, which starts at 32. The zero checksum passes, so the
    // refusal below can come from the pair check alone.
    file.sk[40] ^= 1; // public half no longer matches the seed
    EXPECT_FALSE(MinisignKey::parse(file.text(false, KeyFile::Check::Zero)));
    EXPECT_FALSE(MinisignKey::parse("untrusted comment: nothing else\n"));
    EXPECT_FALSE(MinisignKey::parse("not base64 !!!\n"));
    // Valid Base64, but five bytes instead of the 158 a key needs.
    EXPECT_FALSE(MinisignKey::parse(base64_encode("short") + "\n"));
    EXPECT_FALSE(MinisignKey::load("/nonexistent/key/file"));
}

}
}
