// The per-match resources over the default seeded day: every shape the viewer's
// panels must handle occurs for some matches, and the tamper control reaches them.
#include "world.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace sim {
namespace {

// Builds worlds from a fixed seed and walks their matches, asking each world for its resources at
// a chosen moment of the match. Two helpers work that moment out from the match's own start, since
// matches start at different times. Two of the tests count how often a shape turns up and demand
// more than five, so a change in generation that makes a shape rare fails here. The last test
// instead edits one match's overrides and reads the same resources again.
constexpr int64_t kStart = 1797250000000;
constexpr int64_t kMinute = 60000;
constexpr uint64_t kDefaultSeed = 20261214;

int64_t mid_first_half(Match const& m) { return m.start_ms + 30 * kMinute; }
// full_time is an offset in milliseconds from the start, so it is added to it. The extra minute
// puts the moment past the boundary instead of on it.
int64_t after_full_time(Match const& m) { return m.start_ms + World::full_time(m) + kMinute; }

bool has_zone(std::string const& text)
{
    // Knows just these two markers: a text with another offset, such as +09:00, would count as
    // plain.
    return text.find('Z') != std::string::npos || text.find("+08:00") != std::string::npos;
}

TEST(Resources, EveryLabelledMarketOccursAndSomeMatchesNameBothGoalLines)
{
    World w(kDefaultSeed, 400, kStart);
    std::map<std::string, int> markets;
    std::set<std::string> bookmakers;
    int both_goal_lines = 0;
    for (auto const& m : w.matches()) {
        auto odds = w.odds(m, mid_first_half(m), true, true);
        // Names seen in this one match, while markets adds up over all matches. The pair of goal
        // lines has to be found within a single match.
        std::set<std::string> names;
        for (auto const& market : odds.at("markets")) {
            names.insert(market.at("market").get<std::string>());
            markets[market.at("market").get<std::string>()]++;
            for (auto const& row : market.at("bookmakers"))
                bookmakers.insert(row.at("bookmaker").get<std::string>());
        }
        if (names.count("Goal Line") && names.count("Over/Under"))
            ++both_goal_lines;
    }
    // markets[name] creates a zero for a market that was never seen, so it fails as 0 > 5 with its
    // name in the message instead of throwing.
    for (auto const* name : { "Match Winner", "Asian Handicap", "Goal Line", "Over/Under", "Both Teams Score", "BTTS",
             "Double Chance", "Corner Line", "Card Line", "Goal Line Half", "Asian Handicap Half",
             "Corner Line Half", "Corner Asian Handicap", "Card Asian Handicap" })
        EXPECT_GT(markets[name], 5) << name;
    EXPECT_GT(both_goal_lines, 5);
    // The lookup is case-sensitive, so this pair of checks pins the upper-case spelling in the
    // odds rows.
    EXPECT_TRUE(bookmakers.count("10BET"));
    EXPECT_FALSE(bookmakers.count("10Bet"));
}

TEST(Resources, HalfMarketsCloseAtHalfTimeAndEveryQuoteIsAPrice)
{
    World w(kDefaultSeed, 200, kStart);
    for (auto const& m : w.matches()) {
        for (auto const& market : w.market_names(m, true)) {
            for (size_t b : m.bookmakers) {
                auto before = w.quote(m, b, market, mid_first_half(m));
                auto after = w.quote(m, b, market, after_full_time(m));
                // A match may be in another phase even a minute after full time, so the closing
                // rule is applied only where the phase is Finished.
                bool finished = w.state(m, after_full_time(m)).phase == Phase::Finished;
                if (finished && market.find("Half") != std::string::npos) {
                    EXPECT_FALSE(after) << market;
                }
                // A missing quote is acceptable at either moment. One that exists needs at least
                // two outcomes, whichever moment it came from.
                for (auto const* q : { &before, &after }) {
                    if (!*q)
                        continue;
                    ASSERT_GE((*q)->items.size(), 2u) << market;
                    // Prices are text and have to be parsed. Exactly 1.00 fails too, since it
                    // would return no more than the stake.
                    for (auto const& item : (*q)->items)
                        EXPECT_GT(std::stod(item.at("odd").get<std::string>()), 1.0) << market;
                }
            }
        }
    }
}

TEST(Resources, SomeMatchesLackFiguresFirstHalvesBriefsAndPlayerDetails)
{
    World w(kDefaultSeed, 400, kStart);
    int no_xg = 0, no_offsides = 0, full = 0, half_null = 0, half_zero = 0, no_brief = 0, brief = 0;
    int no_number = 0, no_pos = 0, zoned = 0, plain = 0;
    for (auto const& m : w.matches()) {
        auto now = after_full_time(m);
        auto stats = w.live_stats(m, now, true);
        if (stats.is_null()) // an unconfirmed kick-off has no statistics
            continue;
        // Two kinds of gap are counted: homeXg keeps its key with a null value, while awayOffsides
        // leaves the object. at() throws on an absent key, so a dropped homeXg would fail the test
        // instead of being counted.
        if (stats.at("homeXg").is_null())
            ++no_xg;
        if (!stats.contains("awayOffsides"))
            ++no_offsides;
        if (stats.contains("awayOffsides") && !stats.at("homeXg").is_null())
            ++full;
        // firstHalf is either null or a string that itself holds JSON. The search is on raw text,
        // so a space after the colon in that string would stop it matching.
        if (stats.at("firstHalf").is_null())
            ++half_null;
        else if (stats.at("firstHalf").get<std::string>().find("\"home\":null") != std::string::npos)
            ++half_zero;
        (w.intel_brief(m, now).empty() ? no_brief : brief)++;
        auto lineups = w.lineups(m, now);
        for (auto const* side : { "home", "away" })
            for (auto const& player : lineups.at(side).at("startXI")) {
                // Adds 1 when the key is absent and 0 otherwise; a player without both keys counts
                // in both totals.
                no_number += !player.contains("number");
                no_pos += !player.contains("pos");
            }
        for (auto const& row : w.h2h(m))
            (has_zone(row.at("matchKickoffTime").get<std::string>()) ? zoned : plain)++;
    }
    // Six is the lowest passing count. A failure prints the number but not which counter it came
    // from.
    for (int count : { no_xg, no_offsides, full, half_null, half_zero, no_brief, brief, no_number, no_pos, zoned, plain })
        EXPECT_GT(count, 5);
}

TEST(Resources, TamperEmptiesListsAndDropsFieldsOfPerMatchRecords)
{
    World w(kDefaultSeed, 400, kStart);
    Match* m = nullptr;
    // Needs a match whose past meetings and brief both hold something, or finding them empty later
    // would prove nothing.
    for (auto const& candidate : w.matches())
        if (!w.h2h(candidate).empty() && !w.intel_brief(candidate, after_full_time(candidate)).empty()) {
            // The loop variable is const, so the match is looked up again by id to get a pointer
            // its overrides can be changed through.
            m = w.find(candidate.id);
            break;
        }
    ASSERT_NE(m, nullptr);
    auto now = after_full_time(*m);
    m->overrides.empty_lists = true;
    // One drop list serves different resources: homeShots is looked for in the statistics, kind in
    // the items of the brief.
    m->overrides.drop_fields = { "homeShots", "kind" };
    EXPECT_TRUE(w.h2h(*m).empty());
    EXPECT_TRUE(w.events(*m, now).empty());
    EXPECT_TRUE(w.intel_brief(*m, now).empty());
    // Emptying keeps the outer shape: the home and away keys, and startXI, are still there and
    // hold empty lists.
    EXPECT_TRUE(w.recent_form(*m).at("home").empty());
    EXPECT_TRUE(w.lineups(*m, now).at("away").at("startXI").empty());
    EXPECT_FALSE(w.live_stats(*m, now, true).contains("homeShots"));
    // The brief needs its items back before a missing field can be seen in them; drop_fields is
    // still set.
    m->overrides.empty_lists = false;
    for (auto const& item : w.intel_brief(*m, now))
        EXPECT_FALSE(item.contains("kind"));
}

}
}
