#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// `bytes` as UTF-8 text, each maximal ill-formed subsequence replaced by one
// U+FFFD (the Unicode recommendation that browsers follow too).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}
