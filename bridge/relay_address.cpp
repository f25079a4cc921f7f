#include "relay_address.h"

#include "curl_library.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace talvorin {

namespace {

    using net::curl_library;
    using Url = net::CurlUrl;

    struct CurlText {
        char* text { nullptr };
        ~CurlText() { curl_library().free(text); }
        std::string str() const { return text ? std::string(text) : std::string(); }
    };

    constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
    char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

    // Bytes every part encodes: C0 controls, space, DEL and everything beyond ASCII.
    bool is_control_space_or_non_ascii(unsigned char byte) { return byte <= 0x20 || byte >= 0x7f; }

    bool in_path_set(unsigned char byte)
    {
        return is_control_space_or_non_ascii(byte)
            || std::string_view("\"#<>?`{}").find(static_cast<char>(byte)) != std::string_view::npos;
    }

    bool in_query_set(unsigned char byte)
    {
        return is_control_space_or_non_ascii(byte)
            || std::string_view("\"#<>'").find(static_cast<char>(byte)) != std::string_view::npos;
    }

    template<typename InSet> void append_encoded(std::string& out, std::string_view text, InSet in_set)
    {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (char c : text) {
            auto byte = static_cast<unsigned char>(c);
            if (in_set(byte)) {
                out.push_back('%');
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0x0f]);
            } else {
                out.push_back(c);
            }
        }
    }

    // Bytes outside ASCII are refused: without IDNA there is no faithful way
    // to send them, and raw bytes would reach the resolver and Host header.
    // "%" is refused before libcurl sees the host, since it would decode it.
    bool is_forbidden_host_char(char c)
    {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f
            || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
    }

    // libcurl's reasons, in the words of a browser's URL parser.
    std::string describe(CURLUcode code)
    {
        switch (code) {
        case CURLUE_BAD_SCHEME:
        case CURLUE_MALFORMED_INPUT:
            return "relative URL without a base";
        case CURLUE_NO_HOST:
            return "empty host";
        case CURLUE_BAD_HOSTNAME:
            return "invalid domain character";
        case CURLUE_BAD_PORT_NUMBER:
            return "invalid port number";
        case CURLUE_BAD_IPV6:
            return "invalid IPv6 address";
        default:
            return curl_library().url_strerror(code);
        }
    }

    std::string get(CURLU* url, CURLUPart part)
    {
        CurlText text;
        curl_library().url_get(url, part, &text.text, 0);
        return text.str();
    }

    int hex_value(char c)
    {
        if (is_digit(c))
            return c - '0';
        c = lower(c);
        return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    }

    std::string percent_decoded(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
                out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
                i += 2;
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    }

    // Decoded first, so "%2e%2e" and "..%2f" count: servers that decode before
    // resolving would climb with them just the same.
    bool has_dot_segment(std::string_view path)
    {
        // Without a "." or an escape there is no dot to decode: the usual path.
        if (std::none_of(path.begin(), path.end(), [](char c) { return c == '.' || c == '%'; }))
            return false;
        std::string decoded = percent_decoded(path);
        std::size_t start = 0;
        while (start <= decoded.size()) {
            std::size_t end = std::min(decoded.find_first_of("/\\", start), decoded.size());
            std::string_view segment(decoded.data() + start, end - start);
            if (segment == "." || segment == "..")
                return true;
            start = end + 1;
        }
        return false;
    }

    // An absolute http(s) address as libcurl reads it, after the steps a
    // browser takes first and libcurl does not: surrounding controls and
    // spaces dropped, tabs and line breaks removed, any run of "/" or "\"
    // after the scheme read as "//", "\" before the query read as "/", the
    // fragment dropped, and what may not appear in a path or query
    // percent-encoded. Dot segments are kept for relay_address to judge.
    Result<Url> parse(std::string_view address)
    {
        while (!address.empty() && is_c0_or_space(address.front()))
            address.remove_prefix(1);
        while (!address.empty() && is_c0_or_space(address.back()))
            address.remove_suffix(1);
        std::string input;
        input.reserve(address.size());
        for (char c : address) {
            if (c != '\t' && c != '\n' && c != '\r')
                input.push_back(c);
        }
        std::string_view rest = input;

        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos || colon == 0 || !is_alpha(rest.front()))
            return Error { "relative URL without a base" };
        std::string scheme;
        for (char c : rest.substr(0, colon)) {
            if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'))
                return Error { "relative URL without a base" };
            scheme.push_back(lower(c));
        }
        if (scheme != "http" && scheme != "https")
            return Error { "unsupported URL scheme \"" + scheme + "\"" };
        rest.remove_prefix(colon + 1);
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
            rest.remove_prefix(1);
        rest = rest.substr(0, rest.find('#'));

        std::size_t authority_end = std::min(rest.find_first_of("/\\?"), rest.size());
        std::string_view authority = rest.substr(0, authority_end);
        std::size_t at = authority.rfind('@');
        std::string_view host_and_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
        bool const literal = host_and_port.starts_with('[');
        if (std::any_of(host_and_port.begin(), host_and_port.end(), [literal](char c) {
                return (c == '%' && !literal) || is_c0_or_space(c) || static_cast<unsigned char>(c) >= 0x7f;
            }))
            return Error { literal ? "invalid IPv6 address" : "invalid domain character" };

        std::string text = scheme + "://";
        append_encoded(text, authority, in_path_set);
        std::string tail(rest.substr(authority_end));
        std::size_t query = std::min(tail.find('?'), tail.size());
        std::replace(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(query), '\\', '/');
        append_encoded(text, std::string_view(tail).substr(0, query), in_path_set);
        if (query < tail.size()) {
            text.push_back('?');
            append_encoded(text, std::string_view(tail).substr(query + 1), in_query_set);
        }

        Url url(curl_library().url());
        if (!url)
            return Error { "out of memory" };
        if (CURLUcode code = curl_library().url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS);
            code != CURLUE_OK)
            return Error { describe(code) };

        std::string host = get(url.get(), CURLUPART_HOST);
        if (host.starts_with('[')) {
            // A zone names an interface of this machine, not a place on the net.
            if (!get(url.get(), CURLUPART_ZONEID).empty())
                return Error { "invalid IPv6 address" };
        } else if (std::any_of(host.begin(), host.end(), is_forbidden_host_char)) {
            return Error { "invalid domain character" };
        }
        if (std::any_of(host.begin(), host.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
            std::transform(host.begin(), host.end(), host.begin(), lower);
            if (CURLUcode code = curl_library().url_set(url.get(), CURLUPART_HOST, host.c_str(), 0); code != CURLUE_OK)
                return Error { describe(code) };
        }
        return url;
    }

    Result<std::string> serialized(CURLU* url)
    {
        CurlText text;
        if (CURLUcode code = curl_library().url_get(url, CURLUPART_URL, &text.text, 0); code != CURLUE_OK)
            return Error { describe(code) };
        return text.str();
    }

    // "scheme://user-information@host:port" of a serialised address, which
    // always has a path after it: the authority holds no "/".
    std::string_view origin_of(std::string_view address)
    {
        return address.substr(0, address.find('/', address.find("://") + 3));
    }

    // The base read once per thread while it stays the same (it comes from the
    // environment or the build).
    struct ParsedBase {
        std::string text; // as given, trailing "/" removed
        Result<std::string> serialized { Error {} };
        // Set when `text` is already the form it is sent in (but for the "/"
        // of an empty path) and has no query, so a plain suffix can be glued
        // onto it: the parsed base, and its path ("" when empty).
        Url url;
        std::string path;
    };

    // The base without its trailing "/"s, read once while it stays the same.
    ParsedBase const& parsed_base(std::string_view api_base)
    {
        while (!api_base.empty() && api_base.back() == '/')
            api_base.remove_suffix(1);
        thread_local std::optional<ParsedBase> cached;
        if (!cached || cached->text != api_base) {
            cached.emplace();
            cached->text = api_base;
            std::string const& base = cached->text;
            auto url = parse(base);
            if (!url) {
                cached->serialized = url.error();
                return *cached;
            }
            cached->serialized = serialized(url->get());
            if (!cached->serialized)
                return *cached;
            std::string const& sent = *cached->serialized;
            if (sent.find('?') != std::string::npos)
                return *cached;
            std::string_view origin = origin_of(sent);
            if (sent == base)
                cached->path = sent.substr(origin.size());
            else if (sent != base + "/" || sent.size() != origin.size() + 1)
                return *cached;
            cached->url = std::move(*url);
        }
        return *cached;
    }

    // Characters a suffix may hold to be glued onto the base as it is written:
    // none that reading the address would encode, drop, decode or take as a
    // separator, "/" and "?" aside.
    constexpr auto kPlainSuffixChars = [] {
        std::array<bool, 256> table {};
        for (char c : std::string_view("-._~/=&,;:+*!$()@"))
            table[static_cast<unsigned char>(c)] = true;
        for (int c = 0; c < 256; ++c)
            table[c] = table[c] || is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c));
        return table;
    }();

    bool is_plain_suffix_char(char c) { return kPlainSuffixChars[static_cast<unsigned char>(c)]; }

    // The target without reading the whole address again, for the usual
    // suffix: a plain path, then at most one "?" and a non-empty plain query.
    // Nothing when the suffix or the base is not of that kind.
    std::optional<Result<RelayTarget>> glued_target(ParsedBase const& base, std::string_view suffix)
    {
        if (!base.url || suffix.empty() || suffix.front() != '/')
            return std::nullopt;
        std::size_t const question = suffix.find('?');
        std::string_view const path = suffix.substr(0, question);
        std::string_view const query
            = question == std::string_view::npos ? std::string_view() : suffix.substr(question + 1);
        if (question != std::string_view::npos && (query.empty() || query.find('?') != std::string_view::npos))
            return std::nullopt;
        if (!std::all_of(path.begin(), path.end(), is_plain_suffix_char)
            || !std::all_of(query.begin(), query.end(), is_plain_suffix_char))
            return std::nullopt;
        std::string full_path = base.path;
        full_path += path;
        if (has_dot_segment(full_path))
            return Result<RelayTarget>(Error { "the path contains a \".\" or \"..\" segment" });
        Url url(curl_library().url_dup(base.url.get()));
        if (!url || curl_library().url_set(url.get(), CURLUPART_PATH, full_path.c_str(), 0) != CURLUE_OK)
            return std::nullopt;
        if (!query.empty()
            && curl_library().url_set(url.get(), CURLUPART_QUERY, std::string(query).c_str(), 0) != CURLUE_OK)
            return std::nullopt;
        return Result<RelayTarget>(RelayTarget { base.text + std::string(suffix), std::move(url) });
    }

    // The target as reading the whole address gives it.
    Result<RelayTarget> read_target(ParsedBase const& base, std::string_view suffix)
    {
        auto url = parse(base.text + std::string(suffix));
        if (!url)
            return url.error();
        auto address = serialized(url->get());
        if (!address)
            return address.error();
        // The base must be an address by itself: "http:" + "//elsewhere/x" is
        // not a request under the base.
        if (!base.serialized)
            return base.serialized.error();
        // The address text begins with the base's, character for character, so
        // only a changed origin or a dot segment can take it outside the base.
        std::string_view origin = origin_of(*base.serialized);
        if (!address->starts_with(origin) || address->size() == origin.size() || (*address)[origin.size()] != '/')
            return Error { "the path changes the API base's host, port or user information" };
        std::string_view path = std::string_view(*address).substr(origin.size());
        if (has_dot_segment(path.substr(0, path.find('?'))))
            return Error { "the path contains a \".\" or \"..\" segment" };
        return RelayTarget { std::move(*address), std::move(*url) };
    }

}

std::string strip_trailing_slashes(std::string_view base)
{
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return std::string(base);
}

Result<std::string> normalize_address(std::string_view address)
{
    auto url = parse(address);
    if (!url)
        return url.error();
    return serialized(url->get());
}

Result<RelayTarget> relay_target(std::string_view api_base, std::string_view suffix)
{
    auto const& base = parsed_base(api_base);
    if (auto glued = glued_target(base, suffix))
        return std::move(*glued);
    return read_target(base, suffix);
}

Result<std::string> relay_address(std::string_view api_base, std::string_view suffix)
{
    auto target = read_target(parsed_base(api_base), suffix);
    if (!target)
        return target.error();
    return std::move(target->address);
}

}
