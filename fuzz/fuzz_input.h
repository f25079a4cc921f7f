#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Shared by every fuzz target: the input as text, and a check that aborts so
// the fuzzer (and the corpus replay) reports a broken invariant as a crash.
namespace fuzz {

inline std::string_view as_text(std::uint8_t const* data, std::size_t size)
{
    return { reinterpret_cast<char const*>(data), size };
}

inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Splits the input at the first NUL into two texts (for targets taking two).
inline std::pair<std::string_view, std::string_view> split_two(std::string_view text)
{
    auto at = text.find('\0');
    if (at == std::string_view::npos)
        return { text, {} };
    return { text.substr(0, at), text.substr(at + 1) };
}

}
