/*
 * Splits a multipart/form-data body into its parts. A caller first gets the boundary from the
 * Content-Type header with multipart_boundary, then passes it to parse_multipart together with the
 * whole body. Parsing is all or nothing: a malformed or cut-off body gives nullopt, not the parts
 * read so far. Header names are compared in lower case, and the results own their text, so they
 * can outlive the body.
 */
#include "multipart.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    // The inner cast is needed because tolower is undefined for negative char values.
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The value of `key=` in a header's parameters, quoted or not.
std::optional<std::string> parameter(std::string_view header, std::string_view key)
{
    size_t pos = 0;
    while (pos < header.size()) {
        auto semi = header.find(';', pos);
        auto part = trim(header.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
        pos = semi == std::string_view::npos ? header.size() : semi + 1;
        auto eq = part.find('=');
        // The name is lowered before the comparison, so key must be passed in lower case. Parts
        // without "=" are passed over.
        if (eq == std::string_view::npos || lower(trim(part.substr(0, eq))) != key)
            continue;
        auto value = trim(part.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"') {
            std::string out;
            // A backslash makes the next character literal, so a quoted a\"b is read as a"b; the
            // first unescaped quote ends the value.
            for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                out.push_back(value[i]);
            }
            return out;
        }
        return std::string(value);
    }
    return std::nullopt;
}

}

std::optional<std::string> multipart_boundary(std::string_view content_type)
{
    auto semi = content_type.find(';');
    // A type without parameters cannot carry a boundary, so it is refused along with other media
    // types.
    if (lower(trim(content_type.substr(0, semi))) != "multipart/form-data" || semi == std::string_view::npos)
        return std::nullopt;
    auto boundary = parameter(content_type.substr(semi + 1), "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 200)
        return std::nullopt;
    return boundary;
}

std::optional<std::vector<FormPart>> parse_multipart(std::string_view body, std::string_view boundary)
{
    std::string delimiter = "--" + std::string(boundary);
    // Text ahead of the first delimiter is skipped.
    auto start = body.find(delimiter);
    if (start == std::string_view::npos)
        return std::nullopt;
    std::vector<FormPart> parts;
    size_t pos = start + delimiter.size();
    while (true) {
        // pos stands just after a delimiter. "--" ends the body and a line break opens another
        // part; if the body stops here, substr gives an empty view and the parse fails.
        if (body.substr(pos, 2) == "--")
            return parts; // closing delimiter
        if (body.substr(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        // A blank line ends the headers, so the data begins four bytes after head_end.
        auto head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string_view::npos)
            return std::nullopt;
        FormPart part;
        auto head = body.substr(pos, head_end - pos);
        size_t line_start = 0;
        while (line_start <= head.size()) {
            auto line_end = head.find("\r\n", line_start);
            auto line = head.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start);
            auto colon = line.find(':');
            // A header line without a colon is ignored and does not fail the part.
            if (colon != std::string_view::npos) {
                auto name = lower(trim(line.substr(0, colon)));
                auto value = trim(line.substr(colon + 1));
                if (name == "content-disposition") {
                    part.name = parameter(value, "name").value_or("");
                    part.filename = parameter(value, "filename").value_or("");
                } else if (name == "content-type") {
                    // Parameters are dropped: "Text/Plain; charset=utf-8" is stored as
                    // "text/plain".
                    part.content_type = lower(trim(value.substr(0, value.find(';'))));
                }
            }
            if (line_end == std::string_view::npos)
                break;
            line_start = line_end + 2;
        }
        auto data_start = head_end + 4;
        // The line break before a delimiter belongs to the delimiter, so it is left out of the
        // data, while line breaks inside the data are kept. A missing delimiter means the body was
        // cut short.
        auto next = body.find("\r\n" + delimiter, data_start);
        if (next == std::string_view::npos)
            return std::nullopt;
        part.data = std::string(body.substr(data_start, next - data_start));
        parts.push_back(std::move(part));
        // Skips the line break and the delimiter, which puts pos back where the top of the loop
        // expects it.
        pos = next + 2 + delimiter.size();
    }
}

}
