#include "js_string_literal.h"

#include "utf8_lossy.h"

#include <array>

namespace talvorin {

namespace {

// Bytes that need a look: the two that would end or escape the literal, C0
// controls, and the lead byte of U+2028 and U+2029 (E2 80 A8, E2 80 A9).
constexpr auto kSpecial = [] {
    std::array<bool, 256> special {};
    for (int c = 0; c < 0x20; ++c)
        special[c] = true;
    special['\\'] = special['\''] = special[0xE2] = true;
    return special;
}();

}

void append_js_string_literal(std::string& out, std::string_view text)
{
    if (!is_valid_utf8(text)) {
        append_js_string_literal(out, utf8_lossy(text));
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '\'';
    std::size_t copied = 0; // the text before this is in `out`
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto c = static_cast<unsigned char>(text[at]);
        if (!kSpecial[c])
            continue;
        std::string_view three = text.substr(at, 3);
        bool terminator = three == "\xE2\x80\xA8" || three == "\xE2\x80\xA9";
        if (c == 0xE2 && !terminator)
            continue; // another character led by E2
        out.append(text, copied, at - copied);
        copied = at + (terminator ? 3 : 1);
        if (terminator) {
            out += three[2] == '\xA8' ? "\\u2028" : "\\u2029";
        } else if (c == '\\' || c == '\'') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        at = copied - 1;
    }
    out.append(text, copied);
    out += '\'';
}

}
