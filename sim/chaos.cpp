/*
 * Turns well-formed JSON into damaged JSON in a repeatable way. Replies and feed frames are parsed
 * first, and those that do not qualify go back untouched. For the rest, the seed, key hash and
 * sequence number start one random generator; a dry walk counts the nodes, and a second walk hits
 * one forced node plus others at a small random rate. The draws come in a fixed order, so adding
 * or moving one changes the damage that a given seed produces.
 */
#include "chaos.h"

#include <array>

#include "rng.h"

namespace sim {

namespace {

using Kind = Chaos::Kind;

// Share of nodes damaged in one payload: a page of matches loses a handful of
// values, a small reply one or two.
constexpr double kLeastRate = 0.01;
constexpr double kMostRate = 0.05;

// FNV-1a: the same key hashes the same everywhere (std::hash need not).
uint64_t key_hash(std::string_view key)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

constexpr char const* kNanTexts[] { "NaN", "Infinity", "-Infinity", "undefined", "null", "[object Object]", "1e999",
    "", " ", "--", "0x1F", "true" };

// Pieces of awkward text: direction overrides, zero-width joiners, combining
// marks, astral characters, markup, escapes and control characters.
constexpr std::array kOddPieces { "\u202e", "\u200b", "\u200d", "\u0301\u0301\u0301", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
    "\U0001D54F", "中文测试", "<b>粗</b>", "&amp;", "\\", "\"", "%s%n", "\t", "\n", "\ufeff", "\ufdfa", "" /* a NUL */,
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "العربية", "\U0001F600" };

// One of `choices`, never the value the node already has: damage always shows.
template<typename T, size_t N>
void replace_with(Json& node, T const (&choices)[N], Rng& rng)
{
    // Stepping on by one is enough because the entries of each list differ from one another. A
    // node 0 that draws -0.0, index 5 of the six negative numbers, compares equal to it, so (5 +
    // 1) % 6 = 0 and the node becomes -1.
    auto at = rng.next() % N;
    if (node == Json(choices[at]))
        at = (at + 1) % N;
    node = choices[at];
}

// These rules are preconditions of apply. MissingField takes a remainder by the object's size, so
// an empty object must not get it, and NullInList inserts, which the library allows only on
// arrays. Four kinds fit any node, so even a whole object can become one number.
bool applicable(Kind kind, Json const& node)
{
    switch (kind) {
    case Kind::WrongType:
    case Kind::DeepNesting:
    case Kind::HugeNumber:
    case Kind::NegativeNumber:
        return true;
    case Kind::Null:
        return !node.is_null();
    case Kind::NullInList:
        return node.is_array();
    case Kind::MissingField:
        return node.is_object() && !node.empty();
    case Kind::NanText:
    case Kind::LongText:
        return node.is_primitive();
    case Kind::ObjectCount:
        return node.is_number();
    }
    return false;
}

Kind pick_kind(Json const& node, Rng& rng)
{
    // The fitting kinds are packed at the front and one is drawn. At least four always fit, so the
    // remainder never divides by zero; a null has six choices, a number eight. Enumerators must
    // stay consecutive from zero for the cast to work.
    std::array<Kind, Chaos::kKindCount> fits {};
    int count = 0;
    for (int k = 0; k < Chaos::kKindCount; ++k)
        if (applicable(static_cast<Kind>(k), node))
            fits[static_cast<size_t>(count++)] = static_cast<Kind>(k);
    return fits[rng.next() % static_cast<uint64_t>(count)];
}

std::string long_text(Rng& rng)
{
    std::string text;
    auto target = static_cast<size_t>(rng.range(2000, 20000));
    while (text.size() < target) {
        std::string_view piece = kOddPieces[rng.next() % kOddPieces.size()];
        // The pieces are C strings and end at their first NUL, so a NUL cannot be listed directly.
        // The empty entry is swapped for one NUL byte here.
        text += piece.empty() ? std::string(1, '\0') : std::string(piece);
    }
    return text;
}

class Walker {
public:
    Walker(Rng& rng, double rate)
        : m_rng(rng)
        , m_rate(rate)
    {
    }

    // Children first, so damage to a node never hides inside a value added later.
    void walk(Json& node)
    {
        if (node.is_object()) {
            for (auto& item : node.items())
                walk(item.value());
        } else if (node.is_array()) {
            for (auto& item : node)
                walk(item);
        } else if (node.is_string()) {
            walk_json_text(node);
        }
        // Counting after the children makes the root the last visit: in [3, "x"] the 3 is visit 1,
        // the "x" visit 2 and the list visit 3. Nodes inside a JSON text count too, ahead of the
        // text that holds them.
        ++m_visited;
        if (m_rng.chance(m_rate) || m_visited == m_forced_at)
            hit(node);
    }

    void force_at(uint64_t visit) { m_forced_at = visit; }
    uint64_t visited() const { return m_visited; }
    std::vector<Kind>& kinds() { return m_kinds; }

private:
    void hit(Json& node)
    {
        // Two draws per hit: one for the kind, one to seed the generator inside apply. However
        // many draws a kind then takes, the walker's own sequence does not shift.
        auto kind = pick_kind(node, m_rng);
        Chaos::apply(kind, node, m_rng.next());
        m_kinds.push_back(kind);
    }

    void walk_json_text(Json& node)
    {
        auto const& text = node.get_ref<std::string const&>();
        if (text.empty() || (text.front() != '{' && text.front() != '['))
            return;
        auto inner = Json::parse(text, nullptr, false);
        if (inner.is_discarded())
            return;
        // Only a damaged inner value is written back. Dumping an undamaged one could change its
        // spacing or number spelling with no kind recorded for it.
        auto before = m_kinds.size();
        walk(inner);
        if (m_kinds.size() != before)
            node = inner.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    Rng& m_rng;
    double m_rate;
    uint64_t m_visited = 0;
    uint64_t m_forced_at = 0; // 1-based; 0: none
    std::vector<Kind> m_kinds;
};

}

// The names are indexed by the enumerator's value, so their order must follow Chaos::Kind.
char const* kind_name(Chaos::Kind kind)
{
    static constexpr std::array names { "wrong type", "null", "null in list", "missing field", "huge number",
        "negative number", "NaN-like text", "deep nesting", "long text", "object count" };
    return names[static_cast<size_t>(kind)];
}

void Chaos::apply(Kind kind, Json& node, uint64_t hash)
{
    Rng rng(hash);
    switch (kind) {
    case Kind::WrongType:
        if (node.is_string())
            node = rng.chance(0.5) ? Json(rng.range(0, 99)) : Json(true);
        else if (node.is_number())
            node = rng.chance(0.5) ? Json(node.dump()) : Json(false);
        else if (node.is_boolean())
            node = rng.chance(0.5) ? Json(node.get<bool>() ? "true" : "false") : Json(1);
        else if (node.is_object()) {
            // The children can be moved out because node is overwritten on both outcomes. A list
            // is handled alike: [1,2,3] becomes {"0":1,"1":2,"2":3} or the text "3", its length.
            Json values = Json::array();
            for (auto& item : node.items())
                values.push_back(std::move(item.value()));
            node = rng.chance(0.5) ? values : Json("{}");
        } else if (node.is_array()) {
            Json keyed = Json::object();
            for (size_t i = 0; i < node.size(); ++i)
                keyed[std::to_string(i)] = std::move(node[i]);
            node = rng.chance(0.5) ? keyed : Json(std::to_string(node.size()));
        } else {
            node = rng.chance(0.5) ? Json(0) : Json("");
        }
        break;
    case Kind::Null:
        node = nullptr;
        break;
    case Kind::NullInList: {
        static Json const strays[] { nullptr, nullptr, nullptr, "", 0, Json::array(), Json::object(), "null" };
        // One more position than there are elements allows insertion at the end, and makes an
        // empty list work, since a remainder by 1 is 0.
        auto at = rng.next() % (node.size() + 1);
        node.insert(node.begin() + static_cast<std::ptrdiff_t>(at), rng.pick(strays));
        break;
    }
    case Kind::MissingField: {
        auto it = node.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(rng.next() % node.size()));
        node.erase(it);
        break;
    }
    case Kind::HugeNumber: {
        static Json const huge[] { 1e308, int64_t { 9007199254740993 }, 1000000000, int64_t { 4294967296 },
            1.7976931348623157e308, 1e21, uint64_t { 18446744073709551615ULL } };
        replace_with(node, huge, rng);
        break;
    }
    case Kind::NegativeNumber: {
        static Json const negative[] { -1, -2147483648LL, -1e300, -0.0001, -999999999, -0.0 };
        replace_with(node, negative, rng);
        break;
    }
    case Kind::NanText:
        replace_with(node, kNanTexts, rng);
        break;
    case Kind::DeepNesting: {
        int depth = rng.range(24, 96);
        for (int i = 0; i < depth; ++i) {
            if (rng.chance(0.5)) {
                node = Json::array({ std::move(node) });
            } else {
                Json wrapper = Json::object();
                wrapper["value"] = std::move(node);
                node = std::move(wrapper);
            }
        }
        break;
    }
    case Kind::LongText:
        node = long_text(rng);
        break;
    case Kind::ObjectCount: {
        // Copied first because each branch overwrites node. A 5 becomes {"value":5}, {}, [5] or
        // {"home":5,"away":5}.
        Json count = node;
        switch (rng.range(0, 3)) {
        case 0:
            node = Json::object();
            node["value"] = count;
            break;
        case 1:
            node = Json::object();
            break;
        case 2:
            node = Json::array({ count });
            break;
        default:
            node = Json::object();
            node["home"] = count;
            node["away"] = count;
            break;
        }
        break;
    }
    }
}

Chaos::Damage Chaos::malform(Json value, uint64_t seed, std::string_view key, uint64_t sequence)
{
    Rng rng(hash_of({ seed, key_hash(key), sequence }));
    double rate = kLeastRate + rng.uniform() * (kMostRate - kLeastRate);
    // One node, chosen from the same seed after a dry run counts them, is
    // always hit: no payload goes out whole.
    Json copy = value;
    // The dry walk gets its own generator, so its draws do not advance the real one. Both walks
    // reach the same count, because a node's children are visited before the node itself can be
    // replaced.
    Rng dry(rng.next());
    Walker counter(dry, 0.0);
    counter.walk(copy);
    Walker walker(rng, rate);
    // The root is always counted, so there is at least one visit to choose from. With 5 visits the
    // remainder is 0 to 4 and the forced visit 1 to 5.
    walker.force_at(1 + rng.next() % counter.visited());
    walker.walk(value);
    return Damage { std::move(value), std::move(walker.kinds()) };
}

HttpResponse Chaos::response(HttpResponse response, std::string const& key)
{
    if (response.status != 200 || !response.content_type.starts_with("application/json"))
        return response;
    auto body = Json::parse(response.body, nullptr, false);
    // A body that fails to parse comes back discarded, which is not an object, so it leaves here
    // too. Replies returned early do not use up a sequence number.
    if (!body.is_object() || !body.contains("data") || body.find("code") == body.end() || body["code"] != codes::kOk)
        return response;
    body["data"] = malform(std::move(body["data"]), m_seed, key, next_sequence(key)).value;
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

std::string Chaos::frame(std::string const& text, std::string const& match_id)
{
    auto frame = Json::parse(text, nullptr, false);
    if (!frame.is_object() || !frame.contains("data"))
        return text;
    auto key = "feed/" + match_id;
    // The walk starts at the frame itself, so the fields beside data, or the frame as a whole, can
    // be hit as well. Each match has its own key and therefore its own sequence.
    return malform(std::move(frame), m_seed, key, next_sequence(key)).value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}
