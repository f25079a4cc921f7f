/*
 * Checks media types and lays out the bodies of multipart/form-data uploads. validate_media_type
 * walks its text from left to right with one position, which the skip helpers move forward and
 * describe turns into words where the walk stops at a fault. make_multipart draws a boundary that
 * none of the parts' data holds, then uses it both in the content type and in
 * build_multipart_body. Part names and file names are escaped on the way in, while content types
 * and data go in as given.
 */
#include "multipart.h"

#include <random>

namespace talvorin::net {

namespace {

    bool is_tchar(char c)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        // The view's length leaves out the literal's closing NUL, so a NUL byte is not found here
        // and is no token character.
        return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    }

    bool is_ows(char c) { return c == ' ' || c == '\t'; }

    std::string describe(std::string_view text, std::size_t at)
    {
        if (at >= text.size())
            return "unexpected end at position " + std::to_string(at);
        // Through unsigned char, a byte above 0x7f reads as 128 to 255 instead of a negative
        // number. The range starts at 0x21, so a space is reported as "byte 32" and not as an
        // invisible character in quotes.
        auto byte = static_cast<unsigned char>(text[at]);
        std::string shown
            = (byte >= 0x21 && byte < 0x7f) ? std::string("'") + text[at] + "'" : "byte " + std::to_string(byte);
        return "invalid character " + shown + " at position " + std::to_string(at);
    }

    // Returns `at` itself when no token character stands there, which is how callers detect an
    // empty token.
    std::size_t skip_token(std::string_view text, std::size_t at)
    {
        while (at < text.size() && is_tchar(text[at]))
            ++at;
        return at;
    }

    std::size_t skip_ows(std::string_view text, std::size_t at)
    {
        while (at < text.size() && is_ows(text[at]))
            ++at;
        return at;
    }

}

Result<std::string> validate_media_type(std::string_view text)
{
    std::size_t at = skip_token(text, 0);
    if (at == 0)
        return Error { "missing type: " + describe(text, 0) };
    if (at >= text.size() || text[at] != '/')
        return Error { "missing '/' between type and subtype: " + describe(text, at) };
    std::size_t subtype_start = at + 1;
    at = skip_token(text, subtype_start);
    if (at == subtype_start)
        return Error { "missing subtype: " + describe(text, at) };

    while (true) {
        // Blanks at the end are accepted and stay in the returned text. For "image/png extra" the
        // walk goes from 9 to 10 here and then fails on 'e' at position 10.
        at = skip_ows(text, at);
        if (at == text.size())
            return std::string(text);
        if (text[at] != ';')
            return Error { "expected ';' before a parameter: " + describe(text, at) };
        // A ';' commits to a parameter: "image/png;" ends here at position 10 and fails with a
        // missing parameter name.
        at = skip_ows(text, at + 1);
        std::size_t name_start = at;
        at = skip_token(text, at);
        if (at == name_start)
            return Error { "missing parameter name: " + describe(text, at) };
        // No blanks are skipped around '=', so "a =1" is refused at the blank.
        if (at >= text.size() || text[at] != '=')
            return Error { "missing '=' after a parameter name: " + describe(text, at) };
        ++at;
        if (at < text.size() && text[at] == '"') {
            ++at;
            while (true) {
                if (at >= text.size())
                    return Error { "unterminated quoted parameter value" };
                char c = text[at];
                if (c == '"') {
                    ++at;
                    break;
                }
                if (c == '\\') {
                    ++at;
                    // The escaped character is checked and stepped over here, so an escaped '"'
                    // does not end the value. A backslash as the last character is reported as an
                    // unexpected end.
                    if (at >= text.size() || !(is_ows(text[at]) || (text[at] > 0x20 && text[at] < 0x7f)))
                        return Error { "invalid escape in a quoted parameter value: " + describe(text, at) };
                    ++at;
                    continue;
                }
                // Refuses control characters other than tab, and bytes above 0x7e whether char is
                // signed or not.
                if (!(is_ows(c) || (c > 0x20 && c < 0x7f)))
                    return Error { "invalid character in a quoted parameter value: " + describe(text, at) };
                ++at;
            }
        } else {
            std::size_t value_start = at;
            at = skip_token(text, at);
            if (at == value_start)
                return Error { "missing parameter value: " + describe(text, at) };
        }
    }
}

std::string escape_form_filename(std::string_view filename)
{
    std::string out;
    out.reserve(filename.size());
    for (char c : filename) {
        switch (c) {
        case '"':
            out += "%22";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        case '\0':
            out += "%00";
            break;
        // Everything else passes through byte for byte, '%' and UTF-8 sequences included.
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string random_boundary()
{
    static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    // Both ends of the distribution are inclusive, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
    std::string boundary;
    boundary.reserve(32);
    for (int i = 0; i < 32; ++i)
        boundary.push_back(kChars[pick(source)]);
    return boundary;
}

// `content_type` is written unescaped into a header line, so it must have passed
// validate_media_type, which refuses CR and LF. With no parts the body is just the closing
// boundary line.
std::string build_multipart_body(std::vector<FormPart> const& parts, std::string_view boundary)
{
    std::string body;
    for (auto const& part : parts) {
        body += "--";
        body += boundary;
        body += "\r\nContent-Disposition: form-data; name=\"";
        body += escape_form_filename(part.name);
        body += "\"; filename=\"";
        body += escape_form_filename(part.filename);
        body += "\"\r\nContent-Type: ";
        body += part.content_type;
        body += "\r\n\r\n";
        body += part.data;
        body += "\r\n";
    }
    body += "--";
    body += boundary;
    body += "--\r\n";
    return body;
}

MultipartBody make_multipart(std::vector<FormPart> const& parts)
{
    std::string boundary;
    // Starts true so that the loop draws at least once.
    bool clash = true;
    while (clash) {
        boundary = random_boundary();
        clash = false;
        // Only the data is searched, not the names or content types. One clash with one part is
        // enough to draw again.
        for (auto const& part : parts)
            clash = clash || part.data.find(boundary) != std::string::npos;
    }
    return { "multipart/form-data; boundary=" + boundary, build_multipart_body(parts, boundary) };
}

}
