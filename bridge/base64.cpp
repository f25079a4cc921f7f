/*
 * Converts between byte strings and Base64 text. The alphabet is turned into a 256-entry reverse
 * table at compile time, so the decoder looks up a byte and either gets its 6-bit value or rejects
 * it. Both directions pack 24 bits into one integer, four symbols on one side and three bytes on
 * the other, and handle a shorter last group apart. The decoder stops at the first fault and
 * returns an error instead of partial output.
 */
#include "base64.h"

#include <array>

namespace talvorin {

namespace {

    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr int kInvalid = -1;

    constexpr std::array<int, 256> make_table()
    {
        std::array<int, 256> table {};
        // Zero is the value of 'A', so bytes outside the alphabet need a marker of their own; a
        // zero-filled table would decode them as 'A'.
        table.fill(kInvalid);
        for (std::size_t i = 0; i < kAlphabet.size(); ++i)
            table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
        return table;
    }

    constexpr auto kTable = make_table();

    std::string describe_symbol(unsigned char byte)
    {
        // Visible ASCII is quoted; space, control bytes and bytes from 0x7f up appear as numbers,
        // so a line break reads "byte 10".
        if (byte >= 0x21 && byte < 0x7f)
            return std::string("'") + static_cast<char>(byte) + "'";
        return "byte " + std::to_string(byte);
    }

    Error invalid_symbol(unsigned char byte, std::size_t offset)
    {
        return Error { "invalid symbol " + describe_symbol(byte) + " at offset " + std::to_string(offset) };
    }

}

Result<std::string> base64_decode_strict(std::string_view text)
{
    if (text.size() % 4 != 0)
        return Error { "invalid length " + std::to_string(text.size()) + ", not a multiple of 4" };

    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = 1;
        // A non-empty text has at least 4 characters after the length check, so this index is in
        // range. A third '=' is left for the loop to reject.
        if (text[text.size() - 2] == '=')
            padding = 2;
    }
    std::size_t const data_end = text.size() - padding;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int filled = 0;
    for (std::size_t i = 0; i < data_end; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '=')
            return Error { "padding '=' at offset " + std::to_string(i) + " before the end of the input" };
        int value = kTable[byte];
        if (value == kInvalid)
            return invalid_symbol(byte, i);
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++filled == 4) {
            out.push_back(static_cast<char>((group >> 16) & 0xff));
            out.push_back(static_cast<char>((group >> 8) & 0xff));
            out.push_back(static_cast<char>(group & 0xff));
            group = 0;
            filled = 0;
        }
    }

    // The final group holds 2 or 3 symbols when padded; their spare low bits
    // must be zero so that every byte string has exactly one encoding.
    if (filled == 2) {
        // Two symbols carry 12 bits for one byte, which leaves 4 spare. "Zg==" gives 25 and 32, so
        // group is 1632: its low 4 bits are zero and 1632 >> 4 is 102, 'f'.
        if (group & 0x0f)
            return Error { "invalid last symbol " + describe_symbol(static_cast<unsigned char>(text[data_end - 1]))
                + " at offset " + std::to_string(data_end - 1) + ": its spare bits are not zero" };
        out.push_back(static_cast<char>((group >> 4) & 0xff));
    } else if (filled == 3) {
        if (group & 0x03)
            return Error { "invalid last symbol " + describe_symbol(static_cast<unsigned char>(text[data_end - 1]))
                + " at offset " + std::to_string(data_end - 1) + ": its spare bits are not zero" };
        out.push_back(static_cast<char>((group >> 10) & 0xff));
        out.push_back(static_cast<char>((group >> 2) & 0xff));
    }
    return out;
}

std::string base64_encode(std::string_view bytes)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 symbols.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16)
            | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        // One leftover byte takes two symbols and "==", two take three symbols and "=".
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}
