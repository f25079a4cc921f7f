#pragma once

#include "command.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin {

// A bridge message is the JSON text {"token":"…","cmd":"…","args":…}, written by
// the injected bridge script with the token first, so the sender can be checked
// before the rest of the message is read.

// Longest message accepted, in characters (UTF-16 code units, the page's string
// length). The largest real message, an avatar of at most 2 MiB in Base64, is
// under 3 million characters.
inline constexpr std::size_t kMaxMessageLength = 8u << 20;

// Deepest nesting of arrays and objects accepted, the message object itself
// counted. The interface's own messages nest fewer than 10 levels.
inline constexpr std::size_t kMaxMessageNesting = 64;

// The token a message text starts with, read without parsing the text; nullopt
// when the text does not start with {"token":"…", as every message the bridge
// script writes does.
std::optional<std::string_view> message_token(std::string_view text);

// Compares a token with the window's secret in time independent of where they differ.
bool same_token(std::string_view given, std::string_view secret);

struct BridgeCall {
    std::string cmd;
    Json args; // an empty object when the message has none or null; never a "payload" member
    // The JSON text of the "payload" argument, as the message holds it: an
    // event's payload is page data for other pages, so it is checked but
    // never built, and passed on as it came. Points into the message text.
    std::optional<std::string_view> payload;
};

// Reads a message whose sender has been checked: refuses texts nested deeper
// than kMaxMessageNesting before parsing them, then anything that is not JSON
// or not an object with a text "cmd" ("bridge: malformed message"). A
// message with a payload is checked whole without building it, then built
// without the payload's value.
Result<BridgeCall> read_bridge_message(std::string_view text);

}
