/*
 * Checks that the seeded oddities show up in what World returns. The fixture builds one world and
 * fixes the clock thirty minutes after its start; its helpers select matches by case, and the
 * tests read forms, statistics, odds, history and quotes for them. Bookmaker rows carry their
 * prices as JSON text with each odd a string, so small helpers turn them into probabilities first.
 */
#include "quant_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "world.h"

namespace sim {
namespace {

constexpr int64_t kStart = 1797250000000;
constexpr int64_t kMinute = 60000;

// The fair (margin-free) probability of the first item of a price list.
double fair_first(Json const& items)
{
    // Inverse odds are probabilities with the margin still in them, and dividing by their sum
    // takes it out: 1.90, 3.80 and 3.80 give 0.526 of 1.053, a fair 0.5.
    double sum = 0;
    for (auto const& item : items)
        sum += 1 / std::stod(item.at("odd").get<std::string>());
    return 1 / std::stod(items.at(0).at("odd").get<std::string>()) / sum;
}

// The bookmaker's margin, as the excess of the inverse odds over 1: 1.90, 3.80 and 3.80 sum to
// about 1.053, so 0.053.
double overround(Json const& items)
{
    double sum = 0;
    for (auto const& item : items)
        sum += 1 / std::stod(item.at("odd").get<std::string>());
    return sum - 1;
}

// The result points into `odds` and is valid only while that document lives; null means the market
// is not listed.
Json const* market(Json const& odds, std::string const& name)
{
    for (auto const& m : odds.at("markets"))
        if (m.at("market") == name)
            return &m;
    return nullptr;
}

class QuantCases : public ::testing::Test {
protected:
    // Seed and match count equal the defaults in Options, so the counts tested below are those of
    // the default day.
    World w { 20261214, 400, kStart };
    int64_t now = kStart + 30 * kMinute;

    std::vector<Match const*> with(QuantCase c)
    {
        std::vector<Match const*> out;
        for (auto const& m : w.matches())
            if (quant_case(w.seed(), m.id) == c)
                out.push_back(&m);
        return out;
    }
    // Narrows with() to the matches listed as in play at `now`, for statistics that exist only
    // after kick-off.
    std::vector<Match const*> live_with(QuantCase c)
    {
        auto all = with(c);
        std::vector<Match const*> out;
        std::copy_if(all.begin(), all.end(), std::back_inserter(out),
            [&](Match const* m) { return w.list_bucket(*m, now) == "IN_PLAY"; });
        return out;
    }
};

TEST_F(QuantCases, EveryKindOccursOnTheDefaultDayAlsoInPlayAndMostMatchesHaveNone)
{
    std::map<QuantCase, int> count;
    for (auto const& m : w.matches())
        count[quant_case(w.seed(), m.id)]++;
    for (auto c : { QuantCase::ShortForm, QuantCase::NoAwayForm, QuantCase::NoLiveXg, QuantCase::WideMargin,
             QuantCase::NoMatchWinner, QuantCase::NoGoalLine, QuantCase::SplitBooks, QuantCase::LineDrift }) {
        // One slot in twenty of 400 matches makes about 20 per kind, and twelve in twenty about
        // 240 plain ones, so the floors of 5 and 200 leave room for an uneven hash.
        EXPECT_GE(count[c], 5) << static_cast<int>(c);
        // Without a live match of the kind, the loops over live_with() would pass without checking
        // anything.
        EXPECT_FALSE(live_with(c).empty()) << static_cast<int>(c);
    }
    EXPECT_GT(count[QuantCase::None], 200);
}

TEST_F(QuantCases, ShortAndMissingFormLeaveFewerThanSixOrNoMatches)
{
    for (auto const* m : with(QuantCase::ShortForm)) {
        auto form = w.recent_form(*m);
        EXPECT_EQ(form.at("home").size(), 4u);
        // Ten is the full length recent_form builds; the side the case does not touch must keep
        // it.
        EXPECT_EQ(form.at("away").size(), 10u);
    }
    for (auto const* m : with(QuantCase::NoAwayForm)) {
        auto form = w.recent_form(*m);
        EXPECT_EQ(form.at("home").size(), 10u);
        EXPECT_TRUE(form.at("away").empty());
    }
}

TEST_F(QuantCases, LiveStatisticsWithoutXgStillCountShotsOnTarget)
{
    for (auto const* m : live_with(QuantCase::NoLiveXg)) {
        auto stats = w.live_stats(*m, now, false);
        EXPECT_TRUE(stats.at("homeXg").is_null());
        EXPECT_TRUE(stats.at("awayXg").is_null());
        EXPECT_TRUE(stats.at("homeShotsOnTarget").is_number());
    }
    // Outside this case xG is given, but for the few matches whose provider lacks it.
    std::size_t with_xg = 0, total = 0;
    for (auto const* m : live_with(QuantCase::None)) {
        ++total;
        with_xg += w.live_stats(*m, now, false).at("homeXg").is_number() ? 1 : 0;
    }
    EXPECT_GT(total, 0u);
    // More than three quarters, in whole numbers. live_stats withholds xG when its roll is below
    // 0.15, so about 85% should have it.
    EXPECT_GT(with_xg * 4, total * 3);
}

// Before kick-off: late in play the 1.01 price floor distorts every margin.
TEST_F(QuantCases, WideMarginMatchesPriceMatchWinnerAboveEightPercent)
{
    double plain_max = 0;
    for (auto const& m : w.matches()) {
        if (w.state(m, now).phase != Phase::NotStarted)
            continue;
        auto odds = w.odds(m, now, true, true);
        auto const* mw = market(odds, "Match Winner");
        // Expected for the NoMatchWinner case, which has no margin to measure.
        if (!mw)
            continue;
        for (auto const& row : mw->at("bookmakers")) {
            double o = overround(Json::parse(row.at("odds").get<std::string>()));
            auto c = quant_case(w.seed(), m.id);
            if (c == QuantCase::WideMargin)
                EXPECT_GT(o, 0.08) << m.id;
            else if (c == QuantCase::None)
                plain_max = std::max(plain_max, o);
        }
    }
    // Wide margins must lie above 8% and plain ones below it, so the two groups cannot overlap.
    // Matches with another oddity count towards neither.
    EXPECT_LT(plain_max, 0.08);
}

TEST_F(QuantCases, MissingMarketsAreAbsentFromOddsSnapshotsAndHistory)
{
    for (auto const* m : with(QuantCase::NoMatchWinner)) {
        EXPECT_EQ(market(w.odds(*m, now, true, true), "Match Winner"), nullptr);
        EXPECT_NE(market(w.odds(*m, now, true, true), "Asian Handicap"), nullptr);
        auto const* opening = market(w.opening_snapshot(*m, now), "Match Winner");
        EXPECT_TRUE(!opening || opening->at("bookmakers").empty());
    }
    for (auto const* m : with(QuantCase::NoGoalLine)) {
        auto odds = w.odds(*m, now, true, true);
        EXPECT_EQ(market(odds, "Goal Line"), nullptr);
        EXPECT_EQ(market(odds, "Over/Under"), nullptr);
        // Held in a local: a range over a member of a temporary outlives the temporary.
        auto history = w.odds_history(*m, now, 500, true);
        // With both goal-line markets gone, the handicap is the only market a history point may
        // name.
        for (auto const& p : history.at("points"))
            EXPECT_EQ(p.at("market"), "Asian Handicap");
    }
}

TEST_F(QuantCases, SplitBooksDisagreeByTwelvePointsOrMoreOnTheHomeWin)
{
    for (auto const* m : with(QuantCase::SplitBooks)) {
        if (w.state(*m, now).phase != Phase::NotStarted)
            continue;
        auto odds = w.odds(*m, now, true, true);
        auto const* mw = market(odds, "Match Winner");
        ASSERT_NE(mw, nullptr);
        // Starting at the opposite ends of the probability range lets the first bookmaker set both
        // bounds.
        double lo = 1;
        double hi = 0;
        for (auto const& row : mw->at("bookmakers")) {
            double f = fair_first(Json::parse(row.at("odds").get<std::string>()));
            lo = std::min(lo, f);
            hi = std::max(hi, f);
        }
        // The leans are 0.2 apart before pricing; the test asks for 0.12 of that to survive in the
        // quoted odds.
        EXPECT_GE(hi - lo, 0.12) << m->id;
    }
}

TEST_F(QuantCases, DriftingLinesOpenFarFromWhereTheyStandAtKickOff)
{
    for (auto const* m : with(QuantCase::LineDrift)) {
        // Forty-eight half-hours, so 24 hours before the start, matching the 48 buckets used
        // below.
        int64_t open = m->start_ms - 48 * 30 * kMinute;
        for (auto const* name : { "Asian Handicap", "Goal Line", "Over/Under" }) {
            auto first = w.quote(*m, m->bookmakers[0], name, open);
            // One millisecond before the start is still a pre-match quote, where the offset has
            // run out.
            auto kickoff = w.quote(*m, m->bookmakers[0], name, m->start_ms - 1);
            if (!first || !kickoff)
                continue;
            // The difference is signed: the line must come down towards kick-off. Half of the
            // opening offset of 1.0 is left for the line's other movement.
            EXPECT_GE(*first->line - *kickoff->line, 0.5) << m->id << " " << name;
        }
    }
    EXPECT_EQ(quant_line_offset(QuantCase::LineDrift, 0, 48), 1.0);
    EXPECT_EQ(quant_line_offset(QuantCase::LineDrift, 24, 48), 0.5);
    EXPECT_EQ(quant_line_offset(QuantCase::LineDrift, 48, 48), 0.0);
    EXPECT_EQ(quant_line_offset(QuantCase::None, 0, 48), 0.0);
}

}
}
