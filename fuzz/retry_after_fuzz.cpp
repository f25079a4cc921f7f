#include "fuzz_input.h"
#include "retry_after.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto text = fuzz::as_text(data, size);
    auto seconds = talvorin::parse_retry_after(text);
    if (seconds) {
        // A number is only ever read from digits that are present.
        fuzz::require(text.find_first_of("0123456789") != std::string_view::npos);
        // Reading the printed value back gives the same number.
        fuzz::require(talvorin::parse_retry_after(std::to_string(*seconds)) == seconds);
    }
    return 0;
}
