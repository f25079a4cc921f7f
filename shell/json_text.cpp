/*
 * Writes JSON as compact text and measures nesting in raw text, both without recursion.
 * to_json_text keeps its open containers in a vector and leaves scalars to the library, while
 * nests_deeper_than needs just a counter and two flags.
 */
#include "json_text.h"

#include <vector>

namespace talvorin {

namespace {

// Called with scalars and object keys alone, so dump has no children to descend into.
std::string scalar_text(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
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

}
