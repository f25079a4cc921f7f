#pragma once

#include "curl_url.h"
#include "result.h"

#include <string>
#include <string_view>

namespace talvorin {

// The base with every trailing "/" removed ("http://h/api//" -> "http://h/api").
std::string strip_trailing_slashes(std::string_view base);

// Reads an absolute http or https address with libcurl's URL parser, the
// one that sends it, after the clean-up a browser's parser does first, and
// returns it ready to send: surrounding control characters and spaces
// dropped, tabs and line breaks removed, scheme and host in lower case, "\"
// read as "/", and characters that may not appear in a URL (spaces, quotes,
// angle brackets, non-ASCII bytes...) percent-encoded in path and query. The
// fragment is never sent. Fails with a description when the text is not an
// absolute http(s) address or its host is not plain ASCII (no IDNA, no "%",
// no IPv6 zone).
Result<std::string> normalize_address(std::string_view address);

// The address a relayed request goes to: `api_base` without its trailing "/",
// `suffix` glued on as written, then normalised as above. Refused when the
// result would leave the API base: a suffix that changes the origin (extends
// the host, names a port or user information), or a "." or ".." path segment
// anywhere, percent-encoded ("%2e%2e", "..%2f") included, which the client or
// the server would resolve to a place outside the base's path.
Result<std::string> relay_address(std::string_view api_base, std::string_view suffix);

// What relay_address gives (or the same refusal), together with libcurl's
// parsed form of the address, which the client sends as it is instead of
// reading the text again. The usual suffix, a plain path and query, is glued
// onto the base already read rather than read again with it.
struct RelayTarget {
    std::string address;
    net::CurlUrl url;
};
Result<RelayTarget> relay_target(std::string_view api_base, std::string_view suffix);

}
