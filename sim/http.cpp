/*
 * Builds the replies that handlers return and reads the pieces of a request they need. JSON
 * replies pass through envelope, and the ready-made errors go through fail, so they share one
 * shape. The readers report absent or unusable input as nullopt instead of throwing, which leaves
 * the choice of reply to the caller. Nothing here keeps state between calls.
 */
#include "http.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <ctime>

namespace sim {

namespace {

// Json is the ordered variant, so the keys are written in the order they are assigned here: code,
// message, data.
Json envelope(int code, std::string_view message, Json data)
{
    Json body;
    body["code"] = code;
    body["message"] = std::string(message);
    body["data"] = std::move(data);
    return body;
}

// Returns -1 for a character that is not a hex digit, which url_decode uses to leave a bad escape
// as it stands.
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

std::tm utc_parts(int64_t epoch_ms)
{
    time_t seconds = static_cast<time_t>(epoch_ms / 1000);
    std::tm parts {};
    // gmtime_r fills the caller's own struct, so concurrent calls do not share a buffer as they
    // could with gmtime.
    gmtime_r(&seconds, &parts);
    return parts;
}

}

HttpResponse ok(Json data)
{
    HttpResponse response;
    // Text that is not UTF-8 is replaced rather than failing the reply.
    response.body = envelope(codes::kOk, "ok", std::move(data)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

HttpResponse fail(int http_status, int code, std::string_view message)
{
    HttpResponse response;
    response.status = http_status;
    // Error replies carry data as JSON null. As in ok, the replace handler keeps a message with
    // invalid UTF-8 from throwing during the dump.
    response.body = envelope(code, message, nullptr).dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

HttpResponse bad_request(std::string_view what)
{
    return fail(400, codes::kBadRequest, std::string("参数错误：") + std::string(what));
}

HttpResponse not_found() { return fail(404, codes::kNotFound, "接口不存在"); }

HttpResponse unauthorized() { return fail(401, codes::kUnauthorized, "未登录或登录已过期，请重新登录"); }

HttpResponse plain(int status, std::string content_type, std::string body)
{
    HttpResponse response;
    response.status = status;
    response.content_type = std::move(content_type);
    response.body = std::move(body);
    return response;
}

std::string url_decode(std::string_view text, bool plus_is_space)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text. "%41" becomes 4 * 16 + 1 = 65, the letter A, while
        // "%4" at the end or "%zz" is copied through unchanged.
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        // A plus sign means a space in query strings but is an ordinary character in paths, hence
        // the flag.
        out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
    return out;
}

std::map<std::string, std::string> parse_query(std::string_view query)
{
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        auto amp = query.find('&');
        // Without a further "&", amp is npos and substr takes the whole rest; the next line then
        // empties query, which ends the loop.
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
        if (pair.empty())
            continue;
        auto eq = pair.find('=');
        // Decoding comes after splitting, so an encoded "&" or "=" stays part of its key or value.
        // A pair without "=" gets an empty value, and "a=b=c" gives a the value "b=c".
        auto key = url_decode(pair.substr(0, eq), true);
        auto value = eq == std::string_view::npos ? std::string {} : url_decode(pair.substr(eq + 1), true);
        out.emplace(std::move(key), std::move(value)); // first occurrence wins
    }
    return out;
}

std::vector<std::string> split_path(std::string_view path)
{
    std::vector<std::string> out;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto segment = path.substr(0, slash);
        // Segments are cut before they are decoded, so "a%2Fb" remains one segment holding a
        // slash.
        path = slash == std::string_view::npos ? std::string_view {} : path.substr(slash + 1);
        if (!segment.empty())
            out.push_back(url_decode(segment, false));
    }
    return out;
}

std::optional<std::string> bearer_token(std::string_view authorization)
{
    constexpr std::string_view prefix = "Bearer ";
    if (authorization.size() <= prefix.size())
        return std::nullopt;
    // The scheme is matched without regard to case. The casts matter because tolower is undefined
    // for negative char values.
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(authorization[i]))
            != std::tolower(static_cast<unsigned char>(prefix[i])))
            return std::nullopt;
    }
    auto token = authorization.substr(prefix.size());
    while (!token.empty() && token.back() == ' ')
        token.remove_suffix(1);
    if (token.empty())
        return std::nullopt;
    return std::string(token);
}

std::optional<Json> body_object(HttpRequest const& request)
{
    // With exceptions turned off, a syntax error yields a discarded value, which is tested before
    // use.
    auto parsed = Json::parse(request.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::optional<std::string> text_field(Json const& object, char const* name)
{
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<int64_t> integer_field(Json const& object, char const* name)
{
    auto it = object.find(name);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<int64_t>();
    // Accepts a float that holds a whole number: 3.0 reads as 3, while 3.5 fails the round trip
    // through int64_t and gives nullopt.
    if (it->is_number_float()) {
        double value = it->get<double>();
        if (std::isfinite(value) && value == static_cast<double>(static_cast<int64_t>(value)))
            return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

std::optional<bool> bool_field(Json const& object, char const* name)
{
    auto it = object.find(name);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

std::optional<int64_t> parse_int(std::string_view text)
{
    int64_t value = 0;
    // from_chars stops at the first character it cannot use, so end must reach the end of the
    // text: "12a" is refused. A leading "+" or space and a value too large for int64_t are refused
    // too.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string iso_utc(int64_t epoch_ms) { return iso_naive(epoch_ms) + "Z"; }

std::string iso_naive(int64_t epoch_ms)
{
    auto parts = utc_parts(epoch_ms);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    return buffer;
}

std::string iso_micros_naive(int64_t epoch_ms)
{
    char fraction[16];
    // Milliseconds are padded to six digits, so 1234 ms gives the fraction ".234000".
    std::snprintf(fraction, sizeof fraction, ".%03d000", static_cast<int>(((epoch_ms % 1000) + 1000) % 1000));
    return iso_naive(epoch_ms) + fraction;
}

}
