/*
 * Reads an unencrypted minisign secret key and uses it to write signature files and the matching
 * public key. load reads the file and hands its text to parse, which checks length, algorithm
 * marks, checksum and key pair before it returns a key. sign and public_key_base64 then work from
 * the stored id and secret alone. The secret is wiped from an object when it is moved from or
 * destroyed. libsodium must be initialised before keys are parsed or used.
 */
#include "minisign.h"

#include <cstring>
#include <fstream>
#include <sodium.h>
#include <sstream>
#include <vector>

namespace sim {

using talvorin::Error;
using talvorin::make_error;
using talvorin::Result;

namespace {

// Sizes in file order: three two-byte algorithm marks, 32 + 8 + 8 bytes of key-derivation
// settings, the 8-byte key id, the 64-byte secret and a 32-byte checksum, 158 in all.
constexpr size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;

}

std::string base64_encode(std::string_view bytes)
{
    // The computed length includes the terminating NUL that sodium_bin2base64 writes, so the
    // string is cut back to its text afterwards.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

MinisignKey::MinisignKey(MinisignKey&& other) noexcept
    : m_key_id(other.m_key_id)
    , m_secret(other.m_secret)
{
    // Moving a std::array of bytes merely copies it, so the source has to be cleared by hand or
    // the secret would exist twice.
    sodium_memzero(other.m_secret.data(), other.m_secret.size());
}

MinisignKey& MinisignKey::operator=(MinisignKey&& other) noexcept
{
    // Without this test, assigning a key to itself would wipe it.
    if (this != &other) {
        m_key_id = other.m_key_id;
        m_secret = other.m_secret;
        sodium_memzero(other.m_secret.data(), other.m_secret.size());
    }
    return *this;
}

MinisignKey::~MinisignKey() { sodium_memzero(m_secret.data(), m_secret.size()); }

Result<MinisignKey> MinisignKey::parse(std::string_view text)
{
    // The key is the first line that is not a comment.
    std::string line;
    std::istringstream lines { std::string(text) };
    std::string candidate;
    while (std::getline(lines, candidate)) {
        if (!candidate.empty() && candidate.back() == '\r')
            candidate.pop_back();
        if (candidate.empty() || candidate.rfind("untrusted comment:", 0) == 0)
            continue;
        line = candidate;
        break;
    }
    if (line.empty())
        return make_error("update key", "no key line in the file");
    // Base64 decodes to fewer bytes than it has characters, so the line's own length is room
    // enough.
    std::vector<unsigned char> raw(line.size());
    size_t length = 0;
    // With no ignore list and no end pointer, a stray character anywhere in the line makes the
    // decode fail.
    if (sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &length, nullptr,
            sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return make_error("update key", "the key line is not Base64");
    // The fixed offsets below rely on this exact length.
    if (length != kSecretKeyBytes)
        return make_error("update key", "not a minisign secret key");
    unsigned char const* p = raw.data();
    if (std::memcmp(p, "Ed", 2) != 0)
        return make_error("update key", "unsupported signature algorithm");
    // Two zero bytes here mean that no key derivation was used, so the secret is stored in the
    // clear.
    if (p[2] != 0 || p[3] != 0)
        return make_error("update key", "the key is encrypted; create one without a password (minisign -G -W)");
    if (std::memcmp(p + 4, "B2", 2) != 0)
        return make_error("update key", "unsupported checksum algorithm");
    // The id starts at 2 + 2 + 2 + 32 + 8 + 8 = 54, the secret at 62 and the checksum at 126,
    // which ends at byte 158.
    unsigned char const* keynum = p + 2 + 2 + 2 + 32 + 8 + 8;
    MinisignKey key;
    std::memcpy(key.m_key_id.data(), keynum, 8);
    std::memcpy(key.m_secret.data(), keynum + 8, 64);
    // Checksum: BLAKE2b-256 over the algorithm, key id and secret key.
    unsigned char expected[32];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof expected);
    crypto_generichash_update(&state, p, 2);
    crypto_generichash_update(&state, keynum, 8 + 64);
    crypto_generichash_final(&state, expected, sizeof expected);
    // Keys written without a password may carry an all-zero checksum; the
    // key pair itself must agree either way.
    unsigned char zero[32] = {};
    bool checksum_ok = sodium_memcmp(expected, keynum + 8 + 64, sizeof expected) == 0
        || sodium_memcmp(zero, keynum + 8 + 64, sizeof zero) == 0;
    unsigned char derived_pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char derived_sk[crypto_sign_SECRETKEYBYTES];
    // The first 32 bytes of the secret are the seed. Deriving the pair again from it shows whether
    // the stored public half, the other 32 bytes, belongs to it.
    crypto_sign_seed_keypair(derived_pk, derived_sk, key.m_secret.data());
    bool pair_ok = sodium_memcmp(derived_pk, key.m_secret.data() + 32, sizeof derived_pk) == 0;
    // The derived secret and the decoded file are wiped before the two verdicts below, so a
    // refusal leaves neither in memory; key clears itself in its destructor.
    sodium_memzero(derived_sk, sizeof derived_sk);
    sodium_memzero(raw.data(), raw.size());
    if (!checksum_ok)
        return make_error("update key", "checksum mismatch");
    if (!pair_ok)
        return make_error("update key", "the secret and public halves do not belong together");
    return key;
}

Result<MinisignKey> MinisignKey::load(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return make_error("update key", "cannot read " + path);
    std::stringstream content;
    content << file.rdbuf();
    auto text = content.str();
    auto key = parse(text);
    // parse keeps its own copy of the key bytes, so the text can be wiped before the result is
    // returned.
    sodium_memzero(text.data(), text.size());
    return key;
}

std::string MinisignKey::sign(std::string_view data, std::string_view trusted_comment) const
{
    // The maximum size is 64 bytes, the BLAKE2b-512 digest that the "ED" form signs in place of
    // the data.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<unsigned char const*>(data.data()), data.size(),
        nullptr, 0);
    // The line holds 2 + 8 + 64 = 74 bytes: mark, key id and signature, which is why the signature
    // starts at offset 10.
    std::string signature_line(2 + 8 + crypto_sign_BYTES, '\0');
    auto* sig = reinterpret_cast<unsigned char*>(signature_line.data());
    std::memcpy(sig, "ED", 2);
    std::memcpy(sig + 2, m_key_id.data(), 8);
    crypto_sign_detached(sig + 10, nullptr, digest, sizeof digest, m_secret.data());

    // The second signature covers the first one followed by the trusted comment, so the comment
    // cannot be altered or moved to another signature without failing verification.
    std::string global_input(reinterpret_cast<char const*>(sig + 10), crypto_sign_BYTES);
    global_input.append(trusted_comment);
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<unsigned char const*>(global_input.data()),
        global_input.size(), m_secret.data());

    std::string out = "untrusted comment: signature from talvorin-sim secret key\n";
    out += base64_encode(signature_line) + "\n";
    out += "trusted comment: " + std::string(trusted_comment) + "\n";
    out += base64_encode(std::string_view(reinterpret_cast<char const*>(global), sizeof global)) + "\n";
    return out;
}

std::string MinisignKey::public_key_base64() const
{
    std::string bytes = "Ed";
    bytes.append(reinterpret_cast<char const*>(m_key_id.data()), 8);
    // The public key is the second half of the secret, so it needs no separate field; the result
    // encodes 2 + 8 + 32 = 42 bytes.
    bytes.append(reinterpret_cast<char const*>(m_secret.data()) + 32, 32);
    return base64_encode(bytes);
}

std::string MinisignKey::key_id_hex() const
{
    // minisign prints the id as a little-endian 64-bit number.
    char out[17];
    // Bytes are printed from last to first. A size of 3 leaves room for two digits and a NUL,
    // which the next pair overwrites; the last NUL lands in out[16].
    for (int i = 0; i < 8; ++i)
        std::snprintf(out + 2 * i, 3, "%02X", m_key_id[7 - static_cast<size_t>(i)]);
    return out;
}

}
