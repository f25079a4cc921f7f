/*
 * Decodes minisign public keys and signatures from Base64 and verifies data against them with
 * libsodium, which is loaded at run time. Both decoders go through the same path: the outer Base64
 * gives a text file, the file is split into lines, and the lines holding binary data are decoded
 * again and cut at fixed offsets. The decoders check only structure; algorithm, key id and both
 * signatures are judged in verify. The trusted comment, and so the version read from it, carries
 * no authority until verify has succeeded.
 */
#include "minisign.h"

#include "shared_library.h"

#include <sodium.h>
#include <vector>

namespace talvorin::updater {

namespace {

    // libsodium, opened when an update is first checked rather than at start.
    struct Sodium {
        // The pointer types come from the declarations in sodium.h, so a call through them is
        // checked like a direct one.
        decltype(&::sodium_init) init;
        decltype(&::sodium_base642bin) base64_to_bin;
        decltype(&::crypto_generichash) generichash;
        decltype(&::crypto_sign_verify_detached) sign_verify_detached;
    };

    Result<Sodium> open_sodium()
    {
        SharedLibrary library("libsodium.so.23");
        Sodium sodium {};
        TALVORIN_BIND(library, sodium.init, sodium_init);
        TALVORIN_BIND(library, sodium.base64_to_bin, sodium_base642bin);
        TALVORIN_BIND(library, sodium.generichash, crypto_generichash);
        TALVORIN_BIND(library, sodium.sign_verify_detached, crypto_sign_verify_detached);
        // One check covers the four binds above and must come before the first call through any of
        // the pointers.
        if (auto bound = library.status(); !bound)
            return bound.error();
        // sodium_init returns 1 when the library was already initialised, so only a negative
        // result is a failure.
        if (sodium.init() < 0)
            return Error { "libsodium could not be initialised" };
        return sodium;
    }

    // Opened and initialised once, by whichever thread asks first.
    Result<Sodium> const& sodium()
    {
        // Initialisation of a function-local static is thread-safe. A failure is remembered too:
        // later calls get the same error without another attempt.
        static Result<Sodium> const opened = open_sodium();
        return opened;
    }

    constexpr std::string_view kUntrusted = "untrusted comment: ";
    constexpr std::string_view kTrusted = "trusted comment: ";

    Result<std::string> base64_decode(std::string_view text, char const* what)
    {
        auto const& sodium = updater::sodium();
        if (!sodium)
            return sodium.error();
        // Base64 turns four characters into at most three bytes, so a buffer as long as the text
        // is large enough; it is cut to the real length afterwards.
        std::string out(text.size(), '\0');
        std::size_t length = 0;
        char const* end = nullptr;
        // Line breaks and spaces are skipped. When an end pointer is passed, libsodium can report
        // success after stopping at a foreign character, so the end is compared with the end of
        // the text to refuse trailing rubbish.
        if (sodium->base64_to_bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                "\r\n ", &length, &end, sodium_base64_VARIANT_ORIGINAL)
                != 0
            || end != text.data() + text.size())
            return Error { std::string(what) + " is not valid base64" };
        out.resize(length);
        return out;
    }

    // The returned views point into `text`, which must outlive them. Empty lines in the middle are
    // kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
    std::vector<std::string_view> lines_of(std::string_view text)
    {
        std::vector<std::string_view> lines;
        while (!text.empty()) {
            auto nl = text.find('\n');
            auto line = text.substr(0, nl);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            if (nl == std::string_view::npos)
                break;
            text.remove_prefix(nl + 1);
        }
        return lines;
    }

    // Reads exactly N bytes without a bounds check, so callers must check the length of the
    // decoded data first.
    template<std::size_t N> void copy_into(std::array<std::uint8_t, N>& target, std::string_view bytes)
    {
        for (std::size_t i = 0; i < N; ++i)
            target[i] = static_cast<std::uint8_t>(bytes[i]);
    }

}

// Walks the bytes from last to first, high half before low: bytes 01 02 03 04 05 06 07 08 give
// "0807060504030201".
std::string key_id_hex(std::array<std::uint8_t, 8> const& key_id)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        out += hex[*it >> 4];
        out += hex[*it & 15];
    }
    return out;
}

Result<PublicKey> decode_public_key(std::string_view base64_of_file)
{
    if (base64_of_file.empty())
        return Error { "no updater public key is configured, so no update can be verified" };
    auto file = base64_decode(base64_of_file, "the updater public key");
    if (!file)
        return file.error();
    auto lines = lines_of(file.value());
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
        return Error { "the updater public key is not a minisign public-key file" };
    auto raw = base64_decode(lines[1], "the updater public key line");
    if (!raw)
        return raw.error();
    // 42 bytes are 2 of algorithm tag, 8 of key id and 32 of key; the offsets below rely on this.
    if (raw->size() != 42 || raw->substr(0, 2) != "Ed")
        return Error { "the updater public key is not a minisign Ed25519 key" };
    PublicKey key;
    copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_into(key.key, std::string_view(*raw).substr(10, 32));
    return key;
}

Result<Signature> decode_signature(std::string_view base64_of_file)
{
    auto file = base64_decode(base64_of_file, "the update signature");
    if (!file)
        return file.error();
    auto lines = lines_of(file.value());
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return Error { "the update signature is not a minisign signature file" };
    auto sig = base64_decode(lines[1], "the update signature line");
    if (!sig)
        return sig.error();
    // 74 bytes are 2 of algorithm tag, 8 of key id and 64 of signature. The tag's value is left
    // for verify to judge.
    if (sig->size() != 74)
        return Error { "the update signature line has the wrong length" };
    auto global = base64_decode(lines[3], "the update global signature");
    if (!global)
        return global.error();
    if (global->size() != 64)
        return Error { "the update global signature has the wrong length" };
    Signature out;
    copy_into(out.algorithm, std::string_view(*sig).substr(0, 2));
    copy_into(out.key_id, std::string_view(*sig).substr(2, 8));
    copy_into(out.signature, std::string_view(*sig).substr(10, 64));
    // Copied into an owned string because the line is a view into `file`, which ends with this
    // function.
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_into(out.global_signature, std::string_view(*global));
    return out;
}

Result<Unit> verify(PublicKey const& key, Signature const& sig, std::string_view data)
{
    auto const& sodium = updater::sodium();
    if (!sodium)
        return sodium.error();
    if (sig.algorithm[0] == 'E' && sig.algorithm[1] == 'd')
        return Error { "legacy (non-prehashed) minisign signatures are not accepted" };
    if (sig.algorithm[0] != 'E' || sig.algorithm[1] != 'D')
        return Error { "unsupported signature algorithm" };
    // Comparing ids first lets a wrong key be reported as such, rather than as a damaged archive.
    if (sig.key_id != key.key_id)
        return Error { "the update was signed with another key (key id " + key_id_hex(sig.key_id) + ", expected "
            + key_id_hex(key.key_id) + ")" };

    // The signature is over this 64-byte unkeyed hash, not over the data itself.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    sodium->generichash(
        hash, sizeof hash, reinterpret_cast<unsigned char const*>(data.data()), data.size(), nullptr, 0);
    if (sodium->sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data()) != 0)
        return Error { "the update archive does not match its signature" };

    // The global signature covers the file signature and the trusted comment.
    std::vector<unsigned char> global_message(sig.signature.begin(), sig.signature.end());
    // The comment's bytes must follow the 64 signature bytes unaltered and without their prefix,
    // or the check fails.
    global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (sodium->sign_verify_detached(
            sig.global_signature.data(), global_message.data(), global_message.size(), key.key.data())
        != 0)
        return Error { "the signature's trusted comment does not match its global signature" };
    return Unit {};
}

// Takes the first matching field. For "timestamp:1\tversion:v1.2.3" the first pass drops 12
// characters, tab included, and the second returns "1.2.3". A field with nothing after the colon
// gives an empty string, not none.
std::optional<std::string> signed_version(std::string_view comment)
{
    constexpr std::string_view kField = "version:";
    while (true) {
        auto tab = comment.find('\t');
        auto field = comment.substr(0, tab);
        if (field.starts_with(kField)) {
            auto value = field.substr(kField.size());
            while (!value.empty() && value.front() == 'v')
                value.remove_prefix(1);
            return std::string(value);
        }
        if (tab == std::string_view::npos)
            return std::nullopt;
        comment.remove_prefix(tab + 1);
    }
}

}
