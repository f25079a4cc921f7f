#include "fuzz_input.h"
#include "minisign.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace talvorin::updater;
    auto [key_text, signature_text] = fuzz::split_two(fuzz::as_text(data, size));
    auto key = decode_public_key(key_text);
    auto signature = decode_signature(signature_text);
    if (signature) {
        (void)signed_version(signature->trusted_comment);
        // Random bytes never verify against a key that did not sign them.
        if (key)
            fuzz::require(!verify(*key, *signature, key_text));
    }
    (void)signed_version(key_text);
    return 0;
}
