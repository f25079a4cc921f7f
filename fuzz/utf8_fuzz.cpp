#include "fuzz_input.h"
#include "utf8_lossy.h"

#include <algorithm>
#include <string>

namespace {

// Well-formed UTF-8 as Unicode's table of byte sequences spells it, read one
// byte at a time with no shortcut.
bool well_formed(std::string_view text)
{
    std::size_t at = 0;
    auto in = [&](std::size_t i, unsigned low, unsigned high) {
        return i < text.size() && static_cast<unsigned char>(text[i]) >= low
            && static_cast<unsigned char>(text[i]) <= high;
    };
    while (at < text.size()) {
        unsigned lead = static_cast<unsigned char>(text[at]);
        std::size_t length;
        bool ok;
        if (lead <= 0x7F) {
            length = 1, ok = true;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, ok = in(at + 1, 0x80, 0xBF);
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
            length = 3, ok = in(at + 1, low, high) && in(at + 2, 0x80, 0xBF);
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
            length = 4, ok = in(at + 1, low, high) && in(at + 2, 0x80, 0xBF) && in(at + 3, 0x80, 0xBF);
        } else {
            length = 1, ok = false;
        }
        if (!ok)
            return false;
        at += length;
    }
    return true;
}

std::size_t ascii_count(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto bytes = fuzz::as_text(data, size);
    bool valid = talvorin::is_valid_utf8(bytes);
    fuzz::require(valid == well_formed(bytes));
    std::string text = talvorin::utf8_lossy(bytes);
    // Valid input passes unchanged; anything else is repaired into valid text
    // that a second pass leaves alone.
    fuzz::require(valid == (text == bytes));
    fuzz::require(well_formed(text) && talvorin::is_valid_utf8(text));
    fuzz::require(talvorin::utf8_lossy(text) == text);
    // A replacement never swallows an ASCII byte: each one is copied through.
    fuzz::require(ascii_count(text) == ascii_count(bytes));
    return 0;
}
