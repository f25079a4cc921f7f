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

    bool is_forbidden_host_char(char c)
    {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7f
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

}
