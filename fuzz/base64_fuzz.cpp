#include "base64.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto text = fuzz::as_text(data, size);
    // Strict decoding: anything accepted re-encodes to exactly the input.
    if (auto decoded = talvorin::base64_decode_strict(text))
        fuzz::require(talvorin::base64_encode(*decoded) == text);
    // Any bytes survive a round trip.
    auto encoded = talvorin::base64_encode(text);
    auto back = talvorin::base64_decode_strict(encoded);
    fuzz::require(back && *back == text);
    return 0;
}
