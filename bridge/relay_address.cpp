#include "relay_address.h"

#include <algorithm>

namespace talvorin {

namespace {

    bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool is_digit(char c) { return c >= '0' && c <= '9'; }
    char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

    // Bytes every part encodes: C0 controls, DEL and everything beyond ASCII.
    bool is_control_or_non_ascii(unsigned char byte) { return byte < 0x20 || byte >= 0x7f; }

    bool in_path_set(unsigned char byte)
    {
        return is_control_or_non_ascii(byte)
            || std::string_view(" \"#<>?`{}").find(static_cast<char>(byte)) != std::string_view::npos;
    }

    bool in_query_set(unsigned char byte)
    {
        return is_control_or_non_ascii(byte)
            || std::string_view(" \"#<>'").find(static_cast<char>(byte)) != std::string_view::npos;
    }

    bool in_userinfo_set(unsigned char byte)
    {
        return in_path_set(byte)
            || std::string_view("/:;=@[\\]^|").find(static_cast<char>(byte)) != std::string_view::npos;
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

    // Bytes outside ASCII are refused too: without IDNA there is no faithful
    // way to send them, and raw bytes would reach the resolver and Host header.
    bool is_forbidden_host_char(char c)
    {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f
            || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
    }

    Result<std::string> normalize_host(std::string_view host)
    {
        if (host.empty())
            return Error { "empty host" };
        if (host.front() == '[') {
            if (host.back() != ']' || host.size() < 3)
                return Error { "invalid IPv6 address" };
            for (char c : host.substr(1, host.size() - 2)) {
                if (!(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.'))
                    return Error { "invalid IPv6 address" };
            }
            std::string out(host);
            std::transform(out.begin(), out.end(), out.begin(), lower);
            return out;
        }
        std::string out;
        out.reserve(host.size());
        for (char c : host) {
            if (is_forbidden_host_char(c))
                return Error { "invalid domain character" };
            out.push_back(lower(c));
        }
        return out;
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

    struct AddressParts {
        std::string_view origin; // "scheme://authority"
        std::string_view path; // from the first "/" up to the query
    };

    // Splits an address produced by normalize_address, which always has a path.
    AddressParts split_normalized(std::string_view address)
    {
        std::size_t path_start = address.find('/', address.find("://") + 3);
        std::string_view origin = address.substr(0, path_start);
        std::string_view rest = path_start == std::string_view::npos ? std::string_view() : address.substr(path_start);
        return { origin, rest.substr(0, rest.find('?')) };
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

    std::size_t authority_end = std::min(rest.find_first_of("/\\?#"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);

    std::string out;
    out.reserve(input.size() + 16);
    out.append(scheme).append("://");
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        append_encoded(out, authority.substr(0, at), [](unsigned char b) { return b != ':' && in_userinfo_set(b); });
        out.push_back('@');
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
    }
    auto normal_host = normalize_host(host);
    if (!normal_host)
        return normal_host.error();
    out += *normal_host;
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)
            || std::stoul(std::string(port)) > 65535)
            return Error { "invalid port number" };
        out.push_back(':');
        out += port;
    }

    std::size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos)
        rest = rest.substr(0, fragment);
    std::size_t query = rest.find('?');
    std::string path(rest.substr(0, std::min(query, rest.size())));
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty())
        path.push_back('/');
    append_encoded(out, path, in_path_set);
    if (query != std::string_view::npos) {
        out.push_back('?');
        append_encoded(out, rest.substr(query + 1), in_query_set);
    }
    return out;
}

Result<std::string> relay_address(std::string_view api_base, std::string_view suffix)
{
    std::string base = strip_trailing_slashes(api_base);
    auto address = normalize_address(base + std::string(suffix));
    if (!address)
        return address;
    // The base must be an address by itself: "http:" + "//elsewhere/x" is not
    // a request under the base.
    auto base_address = normalize_address(base);
    if (!base_address)
        return base_address;
    // The address text begins with the base's, character for character, so
    // only a changed origin or a dot segment can take it outside the base.
    auto parts = split_normalized(*address);
    if (parts.origin != split_normalized(*base_address).origin)
        return Error { "the path changes the API base's host, port or user information" };
    if (has_dot_segment(parts.path))
        return Error { "the path contains a \".\" or \"..\" segment" };
    return address;
}

}
