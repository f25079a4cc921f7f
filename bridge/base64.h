#pragma once

#include "result.h"

#include <string>
#include <string_view>

namespace talvorin {

// Decodes standard Base64 (RFC 4648 alphabet with "+" and "/") in its strict,
// canonical form: a length that is a multiple of 4, "=" only to complete the
// final group, zero spare bits in the last symbol, no white space. The error
// text describes what was wrong and where.
Result<std::string> base64_decode_strict(std::string_view text);

std::string base64_encode(std::string_view bytes);

}
