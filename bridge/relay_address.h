#pragma once

#include "result.h"

#include <string>
#include <string_view>

namespace talvorin {

// The base with every trailing "/" removed ("http://h/api//" -> "http://h/api").
std::string strip_trailing_slashes(std::string_view base);

// Reads an absolute http or https address the way a browser's URL parser
// would and returns it ready to send: surrounding control characters and
// spaces dropped, tabs and line breaks removed, scheme and host in lower case,
// "\" read as "/", and characters that may not appear in a URL (spaces,
// quotes, angle brackets, non-ASCII bytes...) percent-encoded in path and
// query. The fragment is never sent. Fails with a description when the text
// is not an absolute http(s) address.
Result<std::string> normalize_address(std::string_view address);

}
