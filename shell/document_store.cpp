/*
 * Turns a request address into a stored document and its bytes. split_request_uri cuts out the
 * authority and the still encoded path, lookup decodes that path and tries a fixed list of
 * candidates against the store, and decompress unpacks the document found. The functions keep no
 * state. Views returned by the split point into the caller's text, which must outlive them.
 */
#include "document_store.h"

#include <brotli/decode.h>

#include <algorithm>
#include <optional>

namespace talvorin::store {

namespace {

// Returns -1 for a character that is no hex digit, which percent_decode takes as a malformed
// escape.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The size test comes first, so front() is not reached for an empty stored path.
StoredDocument const* find(std::span<StoredDocument const> store, std::string_view relative)
{
    for (auto const& document : store) {
        // Stored paths are absolute; the lookup key is relative to the root.
        if (document.path.size() == relative.size() + 1 && document.path.front() == '/'
            && document.path.substr(1) == relative)
            return &document;
    }
    return nullptr;
}

}

std::optional<RequestTarget> split_request_uri(std::string_view uri)
{
    auto separator = uri.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    auto rest = uri.substr(separator + 3);
    // min turns npos into the full length: "localhost" with no path gives authority "localhost"
    // and path "".
    auto path_start = std::min(rest.find_first_of("/?#"), rest.size());
    auto authority = rest.substr(0, path_start);
    auto path = rest.substr(path_start);
    path = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
    return RequestTarget { authority, path };
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: for "%4" at i = 0, 2 < 2 fails and the "%" is
        // copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, "A". Decoded output is not read again, so "%2541"
                // becomes "%41".
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

StoredDocument const* lookup(std::span<StoredDocument const> store, std::string_view request_path)
{
    // Done before decoding, so a trailing "%2F" is not dropped here.
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // The order decides: "/docs" tries "docs", "docs.html", then "docs/index.html", and an exact
    // name wins over the fallbacks.
    for (auto const& candidate : { path, path + ".html", path + "/index.html", std::string("index.html") }) {
        if (auto const* document = find(store, candidate))
            return document;
    }
    return nullptr;
}

std::string_view media_type_for(std::string_view path)
{
    if (path.ends_with(".html"))
        return "text/html";
    if (path.ends_with(".css"))
        return "text/css";
    if (path.ends_with(".js"))
        return "text/javascript";
    if (path.ends_with(".svg"))
        return "image/svg+xml";
    if (path.ends_with(".png"))
        return "image/png";
    if (path.ends_with(".json"))
        return "application/json";
    return "application/octet-stream";
}

bool is_markup(std::string_view path)
{
    return path.ends_with(".html");
}

Result<std::string> decompress(StoredDocument const& document)
{
    std::string out(document.served_size, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written. A stream
    // longer than served_size therefore fails in the decoder, and a shorter one at the size check
    // below.
    std::size_t size = out.size();
    auto status = BrotliDecoderDecompress(document.stored_size, document.data, &size,
        reinterpret_cast<uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS)
        return make_error("decompress " + std::string(document.path), "corrupt Brotli stream");
    if (size != document.served_size)
        return make_error("decompress " + std::string(document.path), "unexpected size");
    return out;
}

}
