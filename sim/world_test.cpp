/*
 * Exercises the simulated match day through the public calls of World, with Google Test. The tests
 * build a world from a seed, a size and a start instant, then ask it for state, odds, lists or
 * snapshots at explicit millisecond times, so no result hangs on the real clock. Reads take the
 * time as an argument, while the feed tests depend on call order: one advance() drains what is
 * already pending, a change is made, and the next advance() must carry it. Tests that alter a
 * match iterate the read-only matches() and fetch a mutable pointer with find().
 */
#include "world.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <set>

namespace sim {
namespace {

constexpr int64_t kStart = 1797250000000; // a fixed instant keeps the day reproducible
constexpr int64_t kMinute = 60000;

// Despite the name this is an absolute instant, the kick-off plus the length of the match, so it
// compares directly with other timestamps.
int64_t full_span(Match const& m) { return m.start_ms + World::full_time(m); }

TEST(World, SameSeedSameDayOtherSeedOtherDay)
{
    World a(7, 200, kStart);
    World b(7, 200, kStart);
    World c(8, 200, kStart);
    auto now = kStart + 30 * kMinute;
    // The page size equals the world's size argument, so page 1 is meant to hold the whole day and
    // the text comparison covers all of it.
    EXPECT_EQ(a.list("", 200, 1, now).dump(), b.list("", 200, 1, now).dump());
    EXPECT_NE(a.list("", 200, 1, now).dump(), c.list("", 200, 1, now).dump());
    auto const& m = a.matches()[17];
    // The match is looked up in b by the id taken from a, so this also needs both worlds to hand
    // out the same ids.
    EXPECT_EQ(a.odds(m, now, true, true).dump(), b.odds(*b.find(m.id), now, true, true).dump());
}

TEST(World, DayHasEveryKindOfMatch)
{
    World w(20261214, 400, kStart);
    std::map<std::string, int> buckets;
    int no_chinese_league = 0;
    int no_chinese_team = 0;
    int lottery = 0;
    for (auto const& m : w.matches()) {
        // operator[] starts a missing bucket at zero, so a bucket that never occurs fails its
        // check below as a plain count of 0.
        buckets[w.list_bucket(m, kStart)]++;
        if (!w.league(m).name_i18n || w.league(m).name_i18n->empty())
            ++no_chinese_league;
        if (!w.home_team(m).name_i18n)
            ++no_chinese_team;
        // A match with both kinds of lottery data counts once. The upper bound of 400 below
        // therefore demands that some matches carry neither.
        if (!m.jingcai.empty() || m.beidan)
            ++lottery;
    }
    EXPECT_GT(buckets["IN_PLAY"], 50);
    EXPECT_GT(buckets["NS"], 100);
    EXPECT_GT(buckets["FINISHED"], 30);
    EXPECT_GT(no_chinese_league, 0);
    EXPECT_GT(no_chinese_team, 0);
    EXPECT_GT(lottery, 50);
    EXPECT_LT(lottery, 400);
}

// Walks every match through its whole timeline a minute at a time.
TEST(World, ScoresOnlyRiseAndStatusesRunInOrder)
{
    World w(99, 300, kStart);
    // Ranks may be skipped but never fall. at() throws for a text not listed here, so a status new
    // to the simulation fails the test until it gets a rank.
    std::map<std::string, int> rank { { "NS", 0 }, { "1H", 1 }, { "HT", 2 }, { "2H", 3 }, { "FT", 4 } };
    for (auto const& m : w.matches()) {
        int home = 0;
        int away = 0;
        int last_rank = 0;
        int last_elapsed = 0;
        // The first sample lies a minute before kick-off. The loop stops only when another minute
        // would pass full_span + 1 minute, so the last sample falls after full time, where the
        // final status must show.
        for (int64_t t = m.start_ms - kMinute; t <= full_span(m) + kMinute; t += kMinute) {
            auto s = w.state(m, t);
            // Scores are compared before the status check, so samples without a short status still
            // have to keep them from falling.
            ASSERT_GE(s.home, home) << m.id;
            ASSERT_GE(s.away, away) << m.id;
            home = s.home;
            away = s.away;
            if (!s.status_short)
                continue; // UNKNOWN carries no short status
            int r = rank.at(*s.status_short);
            ASSERT_GE(r, last_rank) << m.id;
            last_rank = r;
            // Elapsed time may be absent. last_elapsed then keeps its value, so the next known
            // minute is compared with the last one seen.
            if (s.elapsed) {
                ASSERT_GE(*s.elapsed, last_elapsed) << m.id;
                last_elapsed = *s.elapsed;
            }
        }
        // Matches with a special course may end in another status, so only ordinary ones must
        // reach FT.
        if (m.special == Special::None) {
            EXPECT_EQ(last_rank, 4) << m.id;
        }
    }
}

TEST(World, OnlyAnExplicitCorrectionLowersAScore)
{
    World w(5, 200, kStart);
    Match* live = nullptr;
    // There is no break, so the last fitting match wins. Any will do, as long as it is in its
    // first half and follows the ordinary course.
    for (auto const& m : w.matches())
        if (w.state(m, kStart).phase == Phase::FirstHalf && m.special == Special::None)
            live = w.find(m.id);
    ASSERT_NE(live, nullptr);
    auto before = w.state(*live, kStart);
    ASSERT_TRUE(w.force_goal(*live, true, kStart));
    auto after = w.state(*live, kStart + 1);
    EXPECT_EQ(after.home, before.home + 1);
    // The correction hides the computed score without erasing the forced goal. With 1 home goal
    // before, the reads give 2 after the goal, 0 under the correction and 2 again once nullopt
    // removes it.
    w.correct_score(*live, std::make_pair(0, 0));
    EXPECT_EQ(w.state(*live, kStart + 1).home, 0);
    w.correct_score(*live, std::nullopt);
    EXPECT_EQ(w.state(*live, kStart + 1).home, before.home + 1);
}

TEST(World, ForcedGoalNeedsAMatchInPlay)
{
    World w(5, 200, kStart);
    for (auto const& m : w.matches()) {
        auto phase = w.state(m, kStart).phase;
        // The first match outside play decides the test. Running through the loop without finding
        // one is a failure, so the check can't pass without having tested anything.
        if (phase == Phase::NotStarted || phase == Phase::Finished) {
            EXPECT_FALSE(w.force_goal(*w.find(m.id), true, kStart));
            return;
        }
    }
    FAIL() << "no match outside play";
}

// Odds travel as text. A missing field or a non-numeric value throws and fails the test instead of
// counting as a price of zero.
double price(Json const& item) { return std::stod(item.at("odd").get<std::string>()); }

TEST(World, EveryQuoteStaysAboveOneAndNamesItsLine)
{
    World w(3, 150, kStart);
    for (auto const& m : w.matches()) {
        // Samples ten hours before kick-off, kick-off itself, play after 50 minutes, and full
        // time.
        for (int64_t t : { m.start_ms - 600 * kMinute, m.start_ms, m.start_ms + 50 * kMinute, full_span(m) }) {
            for (auto const& market : w.market_names(m, true)) {
                for (size_t b : m.bookmakers) {
                    auto q = w.quote(m, b, market, t);
                    // A bookmaker may have no quote for a market at a given time, which is
                    // allowed. The rules below bind only quotes that exist.
                    if (!q)
                        continue;
                    // This must stop the test on failure, because items[0] and items[1] are read
                    // further down.
                    ASSERT_GE(q->items.size(), 2u);
                    for (auto const& item : q->items)
                        ASSERT_GT(price(item), 1.0) << m.id << " " << market;
                    ASSERT_LE(q->captured_ms, t);
                    if (market == "Asian Handicap") {
                        ASSERT_TRUE(q->line);
                        auto home = q->items[0].at("value").get<std::string>();
                        auto away = q->items[1].at("value").get<std::string>();
                        // rfind with position 0 tests for a prefix. Both prefixes are five
                        // characters long, which is why substr(5) leaves just the number.
                        ASSERT_EQ(home.rfind("Home ", 0), 0u);
                        ASSERT_EQ(away.rfind("Away ", 0), 0u);
                        // The line is stated from the home side and the away item mirrors it: a
                        // line of -0.5 needs -0.5 after "Home " and 0.5 after "Away ". A line of 0
                        // passes too, since 0 and -0 compare equal.
                        EXPECT_DOUBLE_EQ(std::stod(home.substr(5)), *q->line);
                        EXPECT_DOUBLE_EQ(std::stod(away.substr(5)), -*q->line);
                    }
                }
            }
        }
    }
}

TEST(World, PricesMoveDuringPlay)
{
    World w(11, 100, kStart);
    int moved = 0;
    for (auto const& m : w.matches()) {
        auto early = w.quote(m, m.bookmakers[0], "Asian Handicap", m.start_ms + 5 * kMinute);
        auto late = w.quote(m, m.bookmakers[0], "Asian Handicap", m.start_ms + 80 * kMinute);
        // A match counts only if both quotes exist and their items differ, so missing quotes work
        // against the threshold below.
        if (early && late && early->items.dump() != late->items.dump())
            ++moved;
    }
    EXPECT_GT(moved, 80);
}

// Paging through a list visits every matching match exactly once.
TEST(World, TotalsAndPagingAgree)
{
    World w(21, 333, kStart);
    auto now = kStart + 17 * kMinute;
    for (std::string status : { "", "IN_PLAY", "NS", "FINISHED" }) {
        for (int size : { 1, 7, 30, 100 }) {
            auto first = w.list(status, size, 1, now);
            size_t total = first.at("total").get<size_t>();
            std::set<std::string> seen;
            // Rounds the division up. With a total of 333 and size 7, (333 + 6) / 7 gives 48
            // pages, the last holding 4 records. A total of 0 gives 0 pages, and the loop then
            // checks just that page 1 is empty.
            int pages = static_cast<int>((total + static_cast<size_t>(size) - 1) / static_cast<size_t>(size));
            // Goes one page past the end, which must come back empty yet still report the same
            // total.
            for (int page = 1; page <= pages + 1; ++page) {
                auto reply = w.list(status, size, page, now);
                ASSERT_EQ(reply.at("total").get<size_t>(), total);
                auto const& records = reply.at("records");
                if (page <= pages)
                    ASSERT_FALSE(records.empty());
                else
                    ASSERT_TRUE(records.empty());
                ASSERT_LE(records.size(), static_cast<size_t>(size));
                for (auto const& r : records) {
                    // insert() reports false for an id already present, so a match repeated on any
                    // page stops the test.
                    ASSERT_TRUE(seen.insert(r.at("id").get<std::string>()).second);
                    if (!status.empty()) {
                        ASSERT_EQ(w.list_bucket(*w.find(r.at("id").get<std::string>()), now), status);
                    }
                }
            }
            // No id repeats and the number seen equals the total, so no record was left out
            // either.
            EXPECT_EQ(seen.size(), total) << status << " " << size;
        }
    }
    // The three buckets must add up to the whole day. A match missing from all of them, or listed
    // in two, would throw the sum off. Size 1 is enough because just the total is read.
    size_t sum = 0;
    for (std::string status : { "IN_PLAY", "NS", "FINISHED" })
        sum += w.list(status, 1, 1, now).at("total").get<size_t>();
    EXPECT_EQ(sum, w.matches().size());
}

TEST(World, HalfTimeSnapshotExplainsMissingPrices)
{
    World w(4, 300, kStart);
    std::set<std::string> reasons;
    for (auto const& m : w.matches()) {
        auto before = w.ht_snapshot(m, m.start_ms + 10 * kMinute);
        EXPECT_EQ(before.at("reason"), "not_paused_yet");
        // At full time the pause is over. The reply holds either a reason with empty markets or
        // prices whose source is the last tick before the pause.
        auto after = w.ht_snapshot(m, full_span(m));
        if (after.contains("reason")) {
            reasons.insert(after.at("reason").get<std::string>());
            EXPECT_TRUE(after.at("markets").empty());
        } else {
            auto const& row = after.at("markets").at(0).at("bookmakers").at(0);
            EXPECT_EQ(row.at("htSource"), "pre_ht_last_tick");
        }
        // Five minutes into the break the prices should come from the current snapshot. A reason
        // is tolerated here, and it isn't added to the set checked at the end.
        auto paused = w.ht_snapshot(m, m.start_ms + World::first_half_end(m) + 5 * kMinute);
        if (!paused.contains("reason")) {
            EXPECT_EQ(paused.at("markets").at(0).at("bookmakers").at(0).at("htSource"), "current_snapshot");
        }
    }
    // Each of these reasons has to turn up for at least one match at full time.
    EXPECT_TRUE(reasons.count("paused_passed"));
    EXPECT_TRUE(reasons.count("no_paused_record"));
}

TEST(World, FeedCarriesGoalsAndOddsWithAChannel)
{
    World w(5, 200, kStart);
    w.advance(kStart); // the first pass reports everything live
    Match* live = nullptr;
    for (auto const& m : w.matches())
        if (w.state(m, kStart).phase == Phase::SecondHalf && m.special == Special::None && !m.bookmakers.empty()
            && m.bookmakers[0] == 0)
            live = w.find(m.id);
    ASSERT_NE(live, nullptr);
    // The goal goes to the away side, which is why the score frame is compared on "away" below.
    ASSERT_TRUE(w.force_goal(*live, false, kStart));
    w.move_odds(*live, 0.1, kStart);
    auto updates = w.advance(kStart + 1);
    bool live_seen = false;
    bool odds_seen = false;
    for (auto const& u : updates) {
        auto frame = Json::parse(u.text);
        ASSERT_TRUE(frame.at("channel").is_string());
        ASSERT_EQ(frame.at("matchId"), u.match_id);
        // The channel and id checks above apply to every update. What follows concerns just the
        // match that was changed.
        if (u.match_id != live->id)
            continue;
        // Some matches carry score and prices as JSON text, the others as JSON.
        auto read = [](Json const& v) { return v.is_string() ? Json::parse(v.get<std::string>()) : v; };
        if (frame["channel"] == "live") {
            live_seen = true;
            EXPECT_EQ(read(frame["data"]["score"])["away"], w.state(*live, kStart + 1).away);
        } else if (frame["channel"] == "odds") {
            odds_seen = true;
            EXPECT_TRUE(read(frame["data"]["odds"]).is_array());
        }
    }
    EXPECT_TRUE(live_seen);
    EXPECT_TRUE(odds_seen);
    // Nothing changed since: nothing to push for that match.
    for (auto const& u : w.advance(kStart + 2))
        EXPECT_NE(u.match_id, live->id);
}

TEST(World, AMoveSetForLaterGoesOutWhenItsTimeComes)
{
    World w(5, 200, kStart);
    w.advance(kStart);
    Match* live = nullptr;
    for (auto const& m : w.matches())
        if (w.state(m, kStart).phase == Phase::SecondHalf && m.special == Special::None && !m.bookmakers.empty())
            live = w.find(m.id);
    ASSERT_NE(live, nullptr);
    // Counting calls advance(), which consumes what it returns, so the calls below must run in
    // rising time order and can't be repeated for the same result.
    auto odds_frames = [&](int64_t now) {
        int n = 0;
        for (auto const& u : w.advance(now))
            n += u.match_id == live->id && Json::parse(u.text).at("channel") == "odds";
        return n;
    };
    // The move is set 800 ms ahead. The calls below probe both sides of that moment: nothing at
    // 799, a frame at 800, and nothing more at 801 because it has already gone out.
    w.move_odds(*live, 0.1, kStart + 800);
    EXPECT_EQ(odds_frames(kStart + 1), 0) << "pushed before its time";
    EXPECT_EQ(odds_frames(kStart + 799), 0);
    EXPECT_GT(odds_frames(kStart + 800), 0) << "not pushed when its time came";
    EXPECT_EQ(odds_frames(kStart + 801), 0);
}

TEST(World, TamperedDataIsServedAsInjected)
{
    World w(5, 50, kStart);
    auto* m = w.find(w.matches()[3].id);
    // Neither text is valid JSON. Both must come back unchanged as plain strings, without being
    // parsed or repaired on the way.
    m->overrides.raw_score = "{not json";
    m->overrides.raw_odds = "[[[";
    m->overrides.drop_fields = { "homeTeamName", "kickoffTime" };
    w.force_status(*m, "WEIRD_STATUS", std::nullopt, std::nullopt);
    auto j = w.match_json(*m, kStart);
    EXPECT_EQ(j["score"], "{not json");
    EXPECT_EQ(j["status"], "WEIRD_STATUS");
    EXPECT_FALSE(j.contains("homeTeamName"));
    EXPECT_FALSE(j.contains("kickoffTime"));
    auto odds = w.odds(*m, kStart, false, false);
    // The raw odds text takes the place of the odds value inside a bookmaker row, so the markets
    // around it keep their structure.
    EXPECT_EQ(odds["markets"][0]["bookmakers"][0]["odds"], "[[[");
}

TEST(World, Bet365AndCrownDoNotQuoteTheSameMatches)
{
    World w(5, 300, kStart);
    // A match lists its bookmakers by index, and 0 and 1 are the two compared here.
    auto quotes = [](Match const& m, size_t b) { return std::find(m.bookmakers.begin(), m.bookmakers.end(), b) != m.bookmakers.end(); };
    int only_bet365 = 0;
    int only_crown = 0;
    int both = 0;
    for (auto const& m : w.matches()) {
        bool bet365 = quotes(m, 0);
        bool crown = quotes(m, 1);
        // The bool adds 0 or 1. A match quoted by neither of the two lands in none of the three
        // counters.
        only_bet365 += bet365 && !crown;
        only_crown += crown && !bet365;
        both += bet365 && crown;
    }
    EXPECT_GT(only_bet365, 20);
    EXPECT_GT(only_crown, 20);
    EXPECT_GT(both, 100);
}

TEST(World, CaptureTimesFollowTheClientTimeline)
{
    World w(5, 120, kStart);
    // Simulated time 90 minutes ahead of the wall clock (fast speed, advanced clock).
    int64_t sim_now = kStart + 90 * kMinute;
    // With this offset the simulated instant sim_now stands for kStart on the client's clock, so
    // capture times in replies are compared with kStart and not with sim_now.
    w.set_client_offset(90 * kMinute);
    // Capture texts may carry "Z" or "+08:00"; compare the instants they name.
    auto instant = [](std::string text) {
        int64_t shift = 0;
        if (text.ends_with("Z")) {
            text.pop_back();
        } else if (text.size() > 6 && (text[text.size() - 6] == '+' || text[text.size() - 6] == '-')) {
            // Reads hours and minutes from the end of the text. "+08:00" gives 8 * 60 + 0 = 480
            // minutes, a shift of 28800000 ms, and a minus sign turns it negative.
            int64_t minutes = std::stoi(text.substr(text.size() - 5, 2)) * 60 + std::stoi(text.substr(text.size() - 2));
            shift = (text[text.size() - 6] == '+' ? 1 : -1) * minutes * kMinute;
            text.resize(text.size() - 6);
        }
        // Naive texts of one length order like the instants they name.
        return std::pair { text, shift };
    };
    auto not_after = [&](std::string const& text, int64_t wall_ms) {
        auto [naive, shift] = instant(text);
        // Instead of converting the text to UTC, the limit is moved into the text's own offset, so
        // both sides are local times in the same zone and compare as strings.
        return naive <= iso_micros_naive(wall_ms + shift);
    };
    int checked = 0;
    for (auto const& m : w.matches()) {
        if (w.state(m, sim_now).phase == Phase::NotStarted)
            continue;
        auto const odds = w.odds(m, sim_now, true, true);
        for (auto const& market : odds["markets"])
            for (auto const& row : market["bookmakers"]) {
                EXPECT_TRUE(not_after(row["capturedAt"].get<std::string>(), kStart)) << row["capturedAt"];
                ++checked;
            }
        auto stats_at = w.live_stats(m, sim_now, true)["capturedAt"].get<std::string>();
        EXPECT_TRUE(not_after(stats_at, kStart)) << stats_at;
    }
    // Makes sure the loops really compared rows, since they would also pass with no odds at all.
    EXPECT_GT(checked, 100);
}

TEST(World, StaleOddsHoldTheirCaptureTimeAndStopOnTheFeed)
{
    World w(5, 200, kStart);
    w.advance(kStart);
    Match* live = nullptr;
    for (auto const& m : w.matches())
        if (w.state(m, kStart).phase == Phase::SecondHalf && m.special == Special::None)
            live = w.find(m.id);
    ASSERT_NE(live, nullptr);
    // Freezes the prices as they stood 12 minutes before kStart, so no capture time may be later
    // than that.
    w.freeze_odds(*live, 12, kStart);
    auto newest = std::string();
    auto const odds = w.odds(*live, kStart, false, false);
    for (auto const& market : odds["markets"])
        for (auto const& row : market["bookmakers"])
            newest = std::max(newest, row["capturedAt"].get<std::string>());
    EXPECT_LE(newest, iso_micros_naive(kStart - 12 * kMinute));
    for (int minute = 1; minute <= 5; ++minute) {
        for (auto const& u : w.advance(kStart + minute * kMinute)) {
            if (u.match_id == live->id) {
                // Score updates may still go out during these five minutes. Any frame for this
                // match on another channel breaks the freeze.
                EXPECT_EQ(Json::parse(u.text)["channel"], "live");
            }
        }
    }
    // Passing no value lifts the freeze and must clear the stored instant.
    w.freeze_odds(*live, std::nullopt, kStart);
    EXPECT_FALSE(live->overrides.odds_frozen_at);
}

TEST(World, TamperedStateGoesOutOnTheFeedAtOnce)
{
    World w(5, 200, kStart);
    w.advance(kStart);
    Match* live = nullptr;
    for (auto const& m : w.matches())
        if (w.state(m, kStart).phase == Phase::SecondHalf && m.special == Special::None)
            live = w.find(m.id);
    ASSERT_NE(live, nullptr);
    live->overrides.raw_score = "{not json";
    live->overrides.raw_odds = "[[[";
    // The overrides were written straight into the match, so this call announces the change to the
    // feed. The next advance() must then carry both values.
    w.mark_dirty(*live);
    bool score_seen = false;
    bool odds_seen = false;
    for (auto const& u : w.advance(kStart + 1)) {
        if (u.match_id != live->id)
            continue;
        // The frame itself has to parse even though its payload is broken, because the bad text
        // travels inside it as an ordinary JSON string.
        auto frame = Json::parse(u.text);
        if (frame["channel"] == "live")
            score_seen = frame["data"]["score"] == "{not json";
        else
            odds_seen = frame["data"]["odds"] == "[[[";
    }
    EXPECT_TRUE(score_seen);
    EXPECT_TRUE(odds_seen);
}

}
}
