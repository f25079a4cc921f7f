#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvorin {

// Whole seconds from a Retry-After header value: visible ASCII and tabs only,
// surrounding white space ignored, then an optional "+" and decimal digits
// that fit in 64 bits. Anything else (an HTTP date, a fraction, a sign alone,
// nothing at all) is no usable number.
std::optional<std::uint64_t> parse_retry_after(std::optional<std::string_view> header_value);

}
