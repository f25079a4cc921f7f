#pragma once

#include <cstdint>
#include <string>

#include "http.h"

namespace sim {

// Seeded oddities for some matches, so every branch of the viewer's quant model
// can be seen on the simulated day: short or missing recent form, live
// statistics without xG, a wide Match Winner margin, a market that is not
// offered, bookmakers that disagree, and lines that moved a long way since the
// opening. Each match has at most one; most have none.
enum class QuantCase {
    None,
    ShortForm, // the home side lists only a few past matches
    NoAwayForm, // the away side lists none
    NoLiveXg, // live statistics carry shots on target but no expected goals
    WideMargin, // Match Winner priced with a margin of about 12%
    NoMatchWinner, // the Match Winner market is not offered
    NoGoalLine, // neither goal-line market is offered
    SplitBooks, // alternate bookmakers lean hard to opposite sides
    LineDrift, // handicap and goal lines drift far from the opening
};

QuantCase quant_case(uint64_t seed, std::string const& match_id);

// Hooks for the resource builders; each is the identity for QuantCase::None.
// The recent-form reply {home, away} with short or missing lists.
Json quant_recent_form(QuantCase c, Json form);
// The live-statistics object with xG removed.
Json quant_live_stats(QuantCase c, Json stats);
// Whether the match offers the market at all.
bool quant_offers_market(QuantCase c, std::string const& market);
// Extra Match Winner margin.
double quant_extra_margin(QuantCase c);
// Shift of the home side's probability for this bookmaker.
double quant_book_lean(QuantCase c, size_t bookmaker);
// Offset of the handicap (or goal) line at a price bucket: large at the opening,
// gone by kick-off. `buckets` is the number of pre-match buckets.
double quant_line_offset(QuantCase c, int64_t bucket, int64_t buckets);

}
