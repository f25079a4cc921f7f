#pragma once

#include "command.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin {

// Compact JSON text of a value, as nlohmann's dump(-1) writes it (invalid
// UTF-8 replaced by U+FFFD), but without recursion: values that carry page
// data (event payloads, replies) cannot exhaust the main thread's stack however
// deeply they nest.
std::string to_json_text(Json const& value);

// Whether the arrays and objects of a JSON text nest deeper than `limit`.
// A linear scan of the brackets outside strings: it runs before the parser,
// so a hostile text is refused without building anything. Says nothing about
// whether the text is valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t limit);

// The text of the value of member `key` in the object that `json` is (of the
// last member so named, the one a parser keeps; names compared as decoded),
// or nullopt when it is not an object or has no such member. One pass over
// the text that builds nothing and checks nothing: for a text that is not
// valid JSON (Json::accept) the answer means nothing, though it always lies
// within the text.
std::optional<std::string_view> member_text(std::string_view json, std::string_view key);

}
