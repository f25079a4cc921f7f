#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace sim {

// A minisign Ed25519 secret key, read from the key file minisign writes
// (`minisign -G -W`: a comment line and a Base64 line). Encrypted keys are
// refused: the simulation has no way to ask for their password.
class MinisignKey {
public:
    MinisignKey() = default;
    MinisignKey(MinisignKey const&) = delete;
    MinisignKey& operator=(MinisignKey const&) = delete;
    MinisignKey(MinisignKey&&) noexcept;
    MinisignKey& operator=(MinisignKey&&) noexcept;
    ~MinisignKey();

    static talvorin::Result<MinisignKey> parse(std::string_view file_text);
    static talvorin::Result<MinisignKey> load(std::string const& path);

    // The complete signature file for `data` in the prehashed form ("ED":
    // Ed25519 over BLAKE2b-512 of the data), with the given trusted comment.
    std::string sign(std::string_view data, std::string_view trusted_comment) const;
    // The public-key file's Base64 line ("Ed", key id, public key).
    std::string public_key_base64() const;
    std::string key_id_hex() const;

private:
    std::array<unsigned char, 8> m_key_id {};
    std::array<unsigned char, 64> m_secret {}; // libsodium layout: seed then public key
};

std::string base64_encode(std::string_view bytes);

}
