/*
 * Picks an oddity for a match by hashing the seed with its id, and bends forms, statistics,
 * markets, margins and lines to suit. Nothing is stored: callers get the case from quant_case and
 * pass it to the hooks, which they can call without testing it first.
 */
#include "quant_cases.h"

#include <functional>

#include "rng.h"

namespace sim {

namespace {

// One match in this many of each kind: 8 kinds out of 20 leaves 60% plain.
constexpr uint64_t kCaseSlots = 20;
constexpr int kShortFormLength = 4;
constexpr double kWideMargin = 0.085;
constexpr double kBookLean = 0.1;
constexpr double kOpeningLineOffset = 1.0;

}

QuantCase quant_case(uint64_t seed, std::string const& match_id)
{
    // Slots 0 to 7 pick a case and 8 to 19 fall through to None.
    auto slot = hash_of({ seed, std::hash<std::string> {}(match_id), 0x9a4e }) % kCaseSlots;
    switch (slot) {
    case 0:
        return QuantCase::ShortForm;
    case 1:
        return QuantCase::NoAwayForm;
    case 2:
        return QuantCase::NoLiveXg;
    case 3:
        return QuantCase::WideMargin;
    case 4:
        return QuantCase::NoMatchWinner;
    case 5:
        return QuantCase::NoGoalLine;
    case 6:
        return QuantCase::SplitBooks;
    case 7:
        return QuantCase::LineDrift;
    default:
        return QuantCase::None;
    }
}

Json quant_recent_form(QuantCase c, Json form)
{
    // recent_form lists the newest match first, so the cut drops the oldest ones.
    if (c == QuantCase::ShortForm && form["home"].is_array() && form["home"].size() > kShortFormLength)
        form["home"].erase(form["home"].begin() + kShortFormLength, form["home"].end());
    if (c == QuantCase::NoAwayForm)
        form["away"] = Json::array();
    return form;
}

Json quant_live_stats(QuantCase c, Json stats)
{
    if (c == QuantCase::NoLiveXg && stats.is_object()) {
        // Null rather than erased, the same shape live_stats uses for a provider without xG.
        stats["homeXg"] = nullptr;
        stats["awayXg"] = nullptr;
    }
    return stats;
}

bool quant_offers_market(QuantCase c, std::string const& market)
{
    if (c == QuantCase::NoMatchWinner)
        return market != "Match Winner";
    if (c == QuantCase::NoGoalLine)
        return market != "Goal Line" && market != "Over/Under";
    return true;
}

double quant_extra_margin(QuantCase c) { return c == QuantCase::WideMargin ? kWideMargin : 0; }

double quant_book_lean(QuantCase c, size_t bookmaker)
{
    if (c != QuantCase::SplitBooks)
        return 0;
    // Even and odd indexes end up 0.2 apart.
    return bookmaker % 2 == 0 ? kBookLean : -kBookLean;
}

double quant_line_offset(QuantCase c, int64_t bucket, int64_t buckets)
{
    // The last test also keeps the division below from a zero divisor.
    if (c != QuantCase::LineDrift || bucket >= buckets || buckets <= 0)
        return 0;
    // Quarter steps, from the full offset at the opening down to none.
    double left = static_cast<double>(buckets - bucket) / static_cast<double>(buckets);
    // Adding 0.5 before truncating rounds to the nearest quarter: bucket 10 of 48 leaves 0.79,
    // times 4 is 3.17, plus 0.5 is 3.67, cut to 3, giving 0.75.
    return static_cast<double>(static_cast<int64_t>(left * kOpeningLineOffset * 4 + 0.5)) / 4;
}

}
