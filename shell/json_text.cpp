#include "json_text.h"

#include <algorithm>
#include <vector>

namespace talvorin {

namespace {

// Called with scalars and object keys alone, so dump has no children to descend into.
std::string scalar_text(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Positions in a JSON text, found as if it were valid. Each stays within the
// text whatever it holds.

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t after_space(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_space(text[at]))
        ++at;
    return at;
}

// Just past the closing quote of the string that opens at `at`: the first
// quote not escaped, that is, after an even number of backslashes. Found with
// the library's character search, as strings are most of an event's text.
std::size_t after_string(std::string_view text, std::size_t at)
{
    for (std::size_t from = at + 1;;) {
        std::size_t quote = text.find('"', from);
        if (quote == std::string_view::npos)
            return text.size();
        std::size_t backslashes = 0;
        while (quote - backslashes > at + 1 && text[quote - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote + 1;
        from = quote + 1;
    }
}

// Just past the value that starts at `at`.
std::size_t after_value(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return at;
    if (text[at] == '"')
        return after_string(text, at);
    if (text[at] != '{' && text[at] != '[') {
        // A number or a literal runs to the next delimiter.
        while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && !is_space(text[at]))
            ++at;
        return at;
    }
    std::size_t depth = 0;
    while (at < text.size()) {
        char c = text[at];
        if (c == '"') {
            at = after_string(text, at);
            continue;
        }
        ++at;
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            break;
    }
    return at;
}

// Whether a member name, as written with its quotes, is `key`.
bool names(std::string_view quoted, std::string_view key)
{
    if (quoted.find('\\') == std::string_view::npos)
        return quoted.size() == key.size() + 2 && quoted.substr(1, key.size()) == key;
    Json name = Json::parse(quoted, nullptr, false);
    return name.is_string() && name.get_ref<std::string const&>() == key;
}

}

std::string to_json_text(Json const& value)
{
    // A container being written and its next child. Both refer into the caller's value, which must
    // not change during the walk.
    struct Frame {
        Json const* container;
        Json::const_iterator next;
    };
    std::string out;
    std::vector<Frame> open;
    // Writes a scalar, or opens a container to be walked from the stack.
    auto begin = [&](Json const& item) {
        if (item.is_object() || item.is_array()) {
            out += item.is_object() ? '{' : '[';
            open.push_back({ &item, item.cbegin() });
        } else {
            out += scalar_text(item);
        }
    };
    begin(value);
    while (!open.empty()) {
        Frame& frame = open.back();
        if (frame.next == frame.container->cend()) {
            out += frame.container->is_object() ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (frame.next != frame.container->cbegin())
            out += ',';
        if (frame.container->is_object()) {
            out += scalar_text(Json(frame.next.key()));
            out += ':';
        }
        Json const& item = *frame.next;
        // Advanced before begin, so that the walk resumes at the next sibling once this item is
        // closed. `item` refers to the value itself, not to the frame, and survives a growing
        // stack.
        ++frame.next;
        begin(item); // may grow the stack: `frame` is not used after this
    }
    return out;
}

bool nests_deeper_than(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string, while a quote after an escaped backslash does.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With limit 2, "[[[" returns true at the third bracket.
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test keeps stray closers from wrapping the unsigned counter.
            --depth;
        }
    }
    return false;
}

std::optional<std::string_view> member_text(std::string_view json, std::string_view key)
{
    std::size_t at = after_space(json, 0);
    if (at >= json.size() || json[at] != '{')
        return std::nullopt;
    std::optional<std::string_view> found;
    for (at = after_space(json, at + 1); at < json.size() && json[at] == '"';) {
        std::size_t name_end = after_string(json, at);
        std::string_view name = json.substr(at, name_end - at);
        std::size_t colon = after_space(json, name_end);
        std::size_t value = after_space(json, std::min(colon + 1, json.size()));
        std::size_t value_end = after_value(json, value);
        if (names(name, key))
            found = json.substr(value, value_end - value);
        at = after_space(json, value_end);
        if (at < json.size() && json[at] == ',')
            at = after_space(json, at + 1);
    }
    return found;
}

}
