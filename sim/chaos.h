#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http.h"

namespace sim {

// Malformed data for robustness sweeps (--chaos SEED). Every payload the
// service sends, API data and feed frames alike, comes out damaged in the ways
// real feeds go wrong, decided by the seed, the payload's key (request path or
// feed channel) and how many payloads that key has had: the same run of
// requests gets the same damage every time.
class Chaos {
public:
    enum class Kind {
        WrongType, // a text where a number was, a number for a text, a list for an object…
        Null, // the value replaced by null
        NullInList, // a null (or another stray element) inside a list
        MissingField, // a key of an object left out
        HugeNumber, // 1e308, 2^53 + 1, 10^9
        NegativeNumber, // -1, -2^31, -1e300
        NanText, // "NaN", "Infinity", "undefined", "[object Object]"…
        DeepNesting, // the value buried under dozens of lists and objects
        LongText, // thousands of characters of bidi marks, joiners, emoji, markup
        ObjectCount, // a number turned into an object or a list
    };
    static constexpr int kKindCount = 10;

    struct Damage {
        Json value;
        std::vector<Kind> kinds; // what was done, in the order it was done
    };

    // Damages `value` at a few nodes (always at least one), reproducibly from
    // the seed, the key and the sequence number. Texts that hold JSON (scores
    // and prices travel so) are damaged inside and written back as text.
    static Damage malform(Json value, uint64_t seed, std::string_view key, uint64_t sequence);
    // One kind applied to one node, as `malform` does: for tests.
    static void apply(Kind kind, Json& node, uint64_t hash);

    explicit Chaos(uint64_t seed)
        : m_seed(seed)
    {
    }
    uint64_t seed() const { return m_seed; }

    // A successful API reply ({code: 0} envelope) with its `data` damaged;
    // anything else (errors, rate limits, other content) passes unchanged, so
    // sign-in, refusals and the controls keep working.
    HttpResponse response(HttpResponse response, std::string const& key);
    // A feed frame {"matchId","channel","data"} with its data damaged; other
    // frames (the refusal) pass unchanged.
    std::string frame(std::string const& text, std::string const& match_id);

private:
    uint64_t next_sequence(std::string const& key) { return m_sequence[key]++; }

    uint64_t m_seed;
    std::unordered_map<std::string, uint64_t> m_sequence;
};

char const* kind_name(Chaos::Kind kind);

}
