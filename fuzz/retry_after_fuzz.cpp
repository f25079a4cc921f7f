#include "fuzz_input.h"
#include "retry_after.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto text = fuzz::as_text(data, size);
    auto seconds = talvorin::parse_retry_after(text);
    if (seconds) {
        // Only header text is read: a line break or a control byte anywhere
        // refuses the whole value.
        for (unsigned char c : text)
            fuzz::require(c == '\t' || (c >= 0x20 && c < 0x7f));
        // A number is only ever read from digits that are present.
        fuzz::require(text.find_first_of("0123456789") != std::string_view::npos);
        // Reading the printed value back gives the same number.
        fuzz::require(talvorin::parse_retry_after(std::to_string(*seconds)) == seconds);
        // It is the number the digits spell: nothing else was read as a digit,
        // and nothing wrapped around.
        std::string digits;
        for (char c : text)
            if (c >= '0' && c <= '9')
                digits.push_back(c);
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        fuzz::require(std::to_string(*seconds) == digits);
    }
    return 0;
}
