#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// Appends `text` as a single-quoted JavaScript string literal that evaluates
// to exactly `text`, ill-formed UTF-8 read as U+FFFD. Whatever the text holds,
// the literal ends only at its own closing quote: backslashes, single quotes,
// every C0 control character (NUL too, which would end the C string the
// script is handed over as) and the line terminators U+2028 and U+2029 are
// escaped, so page data can neither end the literal nor break the script
// around it. The script never passes through an HTML parser, so "</script>"
// needs nothing.
void append_js_string_literal(std::string& out, std::string_view text);

}
