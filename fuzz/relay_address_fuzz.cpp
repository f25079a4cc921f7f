#include "fuzz_input.h"
#include "relay_address.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto text = fuzz::as_text(data, size);
    auto stripped = talvorin::strip_trailing_slashes(text);
    fuzz::require(stripped.empty() || stripped.back() != '/');

    auto address = talvorin::normalize_address(text);
    if (!address)
        return 0;
    // Ready to send: http(s), nothing that could end the request line or
    // start a header, no fragment.
    fuzz::require(address->rfind("http://", 0) == 0 || address->rfind("https://", 0) == 0);
    for (unsigned char c : *address)
        fuzz::require(c > 0x20 && c < 0x7f);
    fuzz::require(address->find('#') == std::string::npos);
    // Normalising is idempotent.
    auto again = talvorin::normalize_address(*address);
    fuzz::require(again && *again == *address);
    return 0;
}
