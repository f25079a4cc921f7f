#pragma once

#include "result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin::updater {

// A minisign Ed25519 public key: the 8-byte key id and the key itself.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

// A decoded minisign signature file.
struct Signature {
    std::array<std::uint8_t, 2> algorithm {}; // "ED" prehashed, "Ed" legacy
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature {};
};

// Decodes the updater's key setting: Base64 of the two-line public-key file.
Result<PublicKey> decode_public_key(std::string_view base64_of_file);

// Decodes the manifest's "signature": Base64 of a complete signature file.
Result<Signature> decode_signature(std::string_view base64_of_file);

// Verifies `data` against `signature` with `key`. Only the prehashed algorithm
// (BLAKE2b-512, then Ed25519) is accepted: the legacy form's algorithm tag is
// not covered by the signature. The trusted comment is authenticated by the
// global signature. On success the trusted comment may be trusted.
Result<Unit> verify(PublicKey const& key, Signature const& signature, std::string_view data);

// The value of the trusted comment's "version:" field (fields are separated by
// tabs; leading "v" characters of the value are dropped), or none.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Lower-case hexadecimal of a key id, as minisign prints it (byte order reversed).
std::string key_id_hex(std::array<std::uint8_t, 8> const& key_id);

}
