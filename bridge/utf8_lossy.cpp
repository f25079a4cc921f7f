#include "utf8_lossy.h"

#include <cstdint>
#include <cstring>

namespace talvorin {

namespace {

    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

    // The end of the ASCII run starting at `at`. Replies are mostly ASCII
    // JSON, so eight bytes are tested at once for a high bit; the word that
    // has one, and the tail, go byte by byte.
    std::size_t ascii_run_end(std::string_view bytes, std::size_t at)
    {
        constexpr std::uint64_t kHighBits = 0x8080808080808080u;
        while (bytes.size() - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            if (word & kHighBits)
                break;
            at += 8;
        }
        while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80)
            ++at;
        return at;
    }

    // The length of the well-formed sequence starting at `at`, or the length of
    // the maximal prefix of one (at least 1) as a negative number.
    long sequence_at(std::string_view bytes, std::size_t at)
    {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        unsigned char lead = byte(at);
        if (lead < 0x80)
            return 1;
        int needed;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return -1;
        }
        for (int k = 1; k <= needed; ++k) {
            std::size_t i = at + static_cast<std::size_t>(k);
            if (i >= bytes.size())
                return -k;
            unsigned char next = byte(i);
            bool fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
            if (!fits)
                return -k;
        }
        return needed + 1;
    }

}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Copy runs of ASCII at once: most bodies are mostly ASCII JSON.
        std::size_t run = ascii_run_end(bytes, at);
        out.append(bytes.substr(at, run - at));
        at = run;
        if (at == bytes.size())
            break;
        long length = sequence_at(bytes, at);
        if (length > 0) {
            out.append(bytes.substr(at, static_cast<std::size_t>(length)));
            at += static_cast<std::size_t>(length);
        } else {
            out.append(kReplacement);
            at += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t at = ascii_run_end(bytes, 0); at < bytes.size(); at = ascii_run_end(bytes, at)) {
        long length = sequence_at(bytes, at);
        if (length < 0)
            return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

}
