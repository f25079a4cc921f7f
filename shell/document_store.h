#pragma once

#include "result.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talvorin::store {

// One compiled-in document: its absolute path ("/index.html"), media type,
// Brotli-compressed bytes and size once decompressed.
struct StoredDocument {
    std::string_view path;
    std::string_view media_type;
    unsigned char const* data;
    std::size_t stored_size;
    std::size_t served_size;
};

// The interface bundle and the window icon, generated at build time.
extern std::span<StoredDocument const> const kStore;
extern std::span<unsigned char const> const kWindowIcon;

// The authority and the path of a request address "scheme://authority/path?query#fragment".
// The path stays percent-encoded and carries no query or fragment.
struct RequestTarget {
    std::string_view authority;
    std::string_view path;
};

// Splits a request address without validating its escapes: the path is only a
// lookup key, and a malformed escape ("/%zz", a trailing "%") must still be
// answered by the lookup's fallback rather than fail the request. nullopt when
// the text has no "://".
std::optional<RequestTarget> split_request_uri(std::string_view uri);

// Percent-decodes a URL path. Malformed escapes ("%zz", a trailing "%") stay as
// they are; the result is only ever a lookup key, never a file-system path.
std::string percent_decode(std::string_view text);

// Answers a request path (query and fragment already removed) with the stored
// document it names: one trailing "/" dropped, percent-decoded, "" meaning
// "index.html"; then the path itself, path + ".html", path + "/index.html" and
// finally "index.html". Returns nullptr only when the store has no index.html.
StoredDocument const* lookup(std::span<StoredDocument const> store, std::string_view request_path);

// Media type from the file-name extension.
std::string_view media_type_for(std::string_view path);

// Whether the document is a markup document (it gets the content policy).
bool is_markup(std::string_view path);

// Decompresses a stored document, checking its recorded served size.
Result<std::string> decompress(StoredDocument const& document);

}
