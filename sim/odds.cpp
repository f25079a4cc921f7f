// Bookmaker prices. A quote is a pure function of the match's timeline and the
// moment: a Poisson model of the goals still to come, a margin per bookmaker
// and a little seeded noise. Prices change only at "buckets" (every 30 minutes
// before kick-off, every minute in play), and each bookmaker skips some of
// them, so prices move, lines shift after goals, and history is reproducible.
#include <algorithm>
#include <cmath>
#include <functional>

#include "quant_cases.h"
#include "world.h"

namespace sim {

namespace {

// Times are in milliseconds. 48 steps of 30 minutes open the prices 24 hours before kick-off, and
// bucket 48 is kick-off itself.
constexpr int64_t kMinute = 60000;
constexpr int64_t kPreBucket = 30 * kMinute;
constexpr int64_t kPreBuckets = 48;
constexpr int kMaxGoals = 10;
// Wider than kMaxGoals, so a current lead of up to four goals still fits without clamping.
constexpr int kSpan = 14; // goal difference index range [-kSpan, kSpan]

std::string number_text(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v == 0 ? 0.0 : v);
    return buffer;
}

// Gives 0.5 as +0.5 and a level line as plain 0, also when the away side negates a zero line.
std::string signed_text(double v)
{
    if (v == 0)
        return "0";
    return (v > 0 ? "+" : "") + number_text(v);
}

std::string price_text(double price)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.2f", std::clamp(price, 1.01, 41.0));
    return buffer;
}

Json item(std::string value, double price)
{
    return Json { { "value", std::move(value) }, { "odd", price_text(price) } };
}

// Chances of 0 to cap events. Each term is the previous one times mean / (k + 1), which avoids
// factorials: a mean of 1 starts 0.368, 0.368, 0.184. Dividing by the sum makes up for the tail
// past cap.
std::vector<double> poisson(double mean, int cap = kMaxGoals)
{
    std::vector<double> p(static_cast<size_t>(cap) + 1, 0.0);
    if (mean <= 1e-9) {
        p[0] = 1;
        return p;
    }
    double term = std::exp(-mean);
    double total = 0;
    for (int k = 0; k <= cap; ++k) {
        p[static_cast<size_t>(k)] = term;
        total += term;
        term *= mean / (k + 1);
    }
    for (auto& v : p)
        v /= total;
    return p;
}

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Final goal difference and total, given the score now and the rates left.
struct Outlook {
    // Cell d + kSpan holds the chance of final difference d, so the 29 cells run from -14 to 14
    // and cell 14 is a draw.
    std::vector<double> diff = std::vector<double>(2 * kSpan + 1, 0.0);
    std::vector<double> total = std::vector<double>(2 * kMaxGoals + 30, 0.0);
    double home_scores = 0; // P(home ends with at least one goal)
    double away_scores = 0;

    double diff_at(int d) const { return d < -kSpan || d > kSpan ? 0 : diff[static_cast<size_t>(d + kSpan)]; }

    // The effective probability that a handicap bet on the home side wins
    // (pushes left out; quarter lines split across the two neighbours).
    double handicap(double line) const
    {
        // A quarter line is an odd number of quarters: 0.75 * 4 = 3, remainder 1. The recursion
        // ends after one step, since both neighbours are multiples of 0.5. Line -0.25 is thus the
        // mean of -0.5 and 0.
        if (std::fmod(std::fabs(line) * 4, 2) == 1)
            return (handicap(line - 0.25) + handicap(line + 0.25)) / 2;
        double win = 0;
        double lose = 0;
        for (int d = -kSpan; d <= kSpan; ++d) {
            // With line -1 a one-goal home win gives r = 0, a push, which joins neither sum. If
            // everything is a push, the result is 0.5 instead of a division by zero.
            double r = d + line;
            if (r > 1e-9)
                win += diff_at(d);
            else if (r < -1e-9)
                lose += diff_at(d);
        }
        return win + lose <= 0 ? 0.5 : win / (win + lose);
    }
    double over(double line) const
    {
        if (std::fmod(std::fabs(line) * 4, 2) == 1)
            return (over(line - 0.25) + over(line + 0.25)) / 2;
        double win = 0;
        double lose = 0;
        for (size_t t = 0; t < total.size(); ++t) {
            double r = static_cast<double>(t) - line;
            if (r > 1e-9)
                win += total[t];
            else if (r < -1e-9)
                lose += total[t];
        }
        return win + lose <= 0 ? 0.5 : win / (win + lose);
    }
};

// The outlook from a score now and the expected goals still to come.
Outlook make_outlook(int home_now, int away_now, double lam_home, double lam_away)
{
    auto ph = poisson(lam_home);
    auto pa = poisson(lam_away);
    Outlook outlook;
    // Treats the two sides' goals as independent and adds up all 121 pairs. From 2-1 now, x = 0
    // and y = 2 add to difference -1 and total 5. Results beyond the tables go into the end cells,
    // so no probability is lost.
    for (int x = 0; x <= kMaxGoals; ++x) {
        for (int y = 0; y <= kMaxGoals; ++y) {
            double p = ph[static_cast<size_t>(x)] * pa[static_cast<size_t>(y)];
            int d = std::clamp(home_now - away_now + x - y, -kSpan, kSpan);
            outlook.diff[static_cast<size_t>(d + kSpan)] += p;
            size_t total = std::min(static_cast<size_t>(home_now + away_now + x + y), outlook.total.size() - 1);
            outlook.total[total] += p;
        }
    }
    outlook.home_scores = home_now > 0 ? 1 : 1 - ph[0];
    outlook.away_scores = away_now > 0 ? 1 : 1 - pa[0];
    return outlook;
}

// P(count now + Poisson(mean) > line) for a half-goal line.
double count_over(int now, double mean, double line)
{
    // The cap of 40 leaves room for corners, whose mean reaches 11; the goal cap of 10 would cut
    // off much of that distribution.
    auto p = poisson(mean, 40);
    double over = 0;
    for (size_t k = 0; k < p.size(); ++k)
        if (now + static_cast<double>(k) > line)
            over += p[k];
    return over;
}

// Tries the quarter lines in the range and keeps the one whose probability is nearest 0.5; ties
// within 1e-9 go to the line nearer zero. The starting gap of 2 exceeds any real gap, so the first
// candidate is taken.
double best_line(double from, double to, std::function<double(double)> const& probability)
{
    double best = from;
    double gap = 2;
    for (double l = from; l <= to + 1e-9; l += 0.25) {
        double g = std::fabs(probability(l) - 0.5);
        if (g < gap - 1e-9 || (std::fabs(g - gap) < 1e-9 && std::fabs(l) < std::fabs(best))) {
            gap = g;
            best = l;
        }
    }
    return best;
}

// Even bookmaker indexes offer the first group, indexes 0 to 5 the corner and card group, and
// other names pass for all. quote() and odds_history() both ask here, so they agree.
bool quotes_market(size_t bookmaker, std::string const& market)
{
    if (market == "Both Teams Score" || market == "BTTS" || market == "Double Chance")
        return bookmaker % 2 == 0;
    if (market == "Corner Asian Handicap" || market == "Card Asian Handicap" || market == "Corner Line"
        || market == "Card Line" || market == "Corner Line Half")
        return bookmaker < 6;
    return true;
}

uint64_t text_hash(std::string const& text) { return std::hash<std::string> {}(text); }

// Per-match variety drawn from the seed without touching the day's generator,
// so adding it leaves every other property of the day unchanged.
double match_roll(uint64_t seed, std::string const& id, uint64_t salt) { return unit(hash_of({ seed, text_hash(id), salt })); }

}

// Depends on just the seed, the match and a fixed salt, so market_names() and odds_history() get
// the same answer.
bool World::quotes_both_goal_lines(Match const& m) const { return match_roll(m_seed, m.id, 0x9011) < 0.15; }

// The roll is fixed per match, so its times keep one form for a given style. Below 0.15 with
// MayOffset, 12:00 becomes 20:00+08:00, the same moment; with NoOffset such a match falls through
// to the Z form. From 0.35 up there is no zone mark.
std::string World::time_text(Match const& m, int64_t epoch_ms, bool micros, ZoneStyle style) const
{
    constexpr int64_t kEightHours = 8 * 60 * kMinute;
    double roll = match_roll(m_seed, m.id, 0x7173);
    auto naive = [&](int64_t ms) { return micros ? iso_micros_naive(ms) : iso_naive(ms); };
    if (roll < 0.15 && style == ZoneStyle::MayOffset)
        return naive(epoch_ms + kEightHours) + "+08:00";
    // A trailing "Z" keeps texts ordered like the zone-less ones the feed sends.
    if (roll < 0.35)
        return naive(epoch_ms) + "Z";
    return naive(epoch_ms);
}

std::vector<std::string> World::market_names(Match const& m, bool all_markets) const
{
    std::vector<std::string> names { "Match Winner", "Asian Handicap", goal_line_market(m) };
    // Some feeds carry the main goal line under both names at once.
    if (quotes_both_goal_lines(m))
        names.push_back(m.over_under_name ? "Goal Line" : "Over/Under");
    if (all_markets) {
        // Some bookmakers' feeds name the market "BTTS".
        names.push_back(match_roll(m_seed, m.id, 0x9012) < 0.3 ? "BTTS" : "Both Teams Score");
        names.push_back("Corner Asian Handicap");
        names.push_back("Card Asian Handicap");
        // The side markets are offered for some matches only.
        static constexpr char const* kSideMarkets[]
            = { "Double Chance", "Corner Line", "Card Line", "Goal Line Half", "Asian Handicap Half", "Corner Line Half" };
        // The salt advances for each name, offered or not, so a roll belongs to a position in the
        // list. Append new side markets at the end; inserting one would change the rolls of those
        // after it.
        uint64_t salt = 0x9020;
        for (auto const* name : kSideMarkets)
            if (match_roll(m_seed, m.id, salt++) < 0.5)
                names.push_back(name);
    }
    auto quant = quant_case(m_seed, m.id);
    std::erase_if(names, [&](std::string const& name) { return !quant_offers_market(quant, name); });
    return names;
}

// The price step that contains t: -1 before opening, 0 to 47 before kick-off, then 48 plus whole
// minutes since kick-off, held from full time on. 45 minutes before kick-off gives 46, whose
// bucket_time() is 60 minutes before; 10:30 after it gives 58.
int64_t World::bucket_of(Match const& m, int64_t t) const
{
    int64_t open = m.start_ms - kPreBuckets * kPreBucket;
    if (t < open)
        return -1;
    if (t < m.start_ms)
        return (t - open) / kPreBucket;
    return kPreBuckets + std::min(t - m.start_ms, full_time(m)) / kMinute;
}

int64_t World::bucket_time(Match const& m, int64_t bucket) const
{
    if (bucket < kPreBuckets)
        return m.start_ms - (kPreBuckets - bucket) * kPreBucket;
    return m.start_ms + (bucket - kPreBuckets) * kMinute;
}

// Whether this bookmaker reprices this market at the start of the bucket. Bucket 0 counts as a
// change, so the backward search in quote() has an opening price to end on.
bool World::changes_at(Match const& m, size_t bookmaker, std::string const& market, int64_t bucket) const
{
    if (bucket <= 0)
        return bucket == 0;
    int64_t from = bucket_time(m, bucket - 1);
    int64_t to = bucket_time(m, bucket);
    // Checked before the events, so once a match goes stale not even a goal moves its prices. A
    // negative minute turns this off, and pre-match buckets are exempt.
    if (bucket >= kPreBuckets && m.stale_from_minute >= 0 && to - m.start_ms >= m.stale_from_minute * kMinute)
        return false;
    // A goal or red card since the previous bucket start forces a change for each bookmaker: one
    // at 10:20 lies in (10:00, 11:00] and reprices bucket 59. The early break needs events sorted
    // by time.
    for (auto const& e : m.events) {
        auto at = m.start_ms + e.at_ms;
        if (at > to)
            break;
        if (at > from && (e.type == "GOAL" || e.type == "PENALTY" || e.type == "OWN_GOAL" || e.type == "RED_CARD"))
            return true;
    }
    double rate = bucket < kPreBuckets ? 0.3 : 0.35;
    if (to - m.start_ms >= first_half_end(m) && to - m.start_ms < second_half_start(m))
        rate = 0.08;
    // Bookmaker, market and bucket each enter the hash, so sequences differ, yet asking again
    // gives the same answer, which quote() and odds_history() depend on.
    return unit(hash_of({ m_seed, text_hash(m.id), bookmaker, text_hash(market), static_cast<uint64_t>(bucket) }))
        < rate;
}

// Finds the bucket where this price last changed, rebuilds the match state and the model at that
// bucket's start, and prices the market from them. nullopt means the market is not offered, not
// open yet, or a first-half market past its half.
std::optional<World::Quote> World::quote(Match const& m, size_t bookmaker, std::string const& market, int64_t t) const
{
    auto quant = quant_case(m_seed, m.id);
    if (!quotes_market(bookmaker, market) || !quant_offers_market(quant, market))
        return std::nullopt;
    // Lowering t itself freezes all that is derived from it below: the bucket, the phase and which
    // forced moves count.
    if (m.overrides.odds_frozen_at)
        t = std::min(t, *m.overrides.odds_frozen_at);
    int64_t bucket = bucket_of(m, t);
    if (bucket < 0)
        return std::nullopt;
    // First-half markets close when the first half ends.
    if (market == "Goal Line Half" || market == "Asian Handicap Half" || market == "Corner Line Half") {
        auto phase = state(m, t).phase;
        if (phase != Phase::NotStarted && phase != Phase::FirstHalf)
            return std::nullopt;
    }
    // Unchanged buckets repeat the earlier price, so step back to the last change; bucket 0 ends
    // the loop.
    int64_t last = bucket;
    while (last > 0 && !changes_at(m, bookmaker, market, last))
        --last;
    int64_t at = bucket_time(m, last);
    // The trailing 9 keeps this hash apart from the one in changes_at(). There a low value is what
    // marks a bucket as changed, so reusing it would skew the noise.
    uint64_t h = hash_of({ m_seed, text_hash(m.id), bookmaker, text_hash(market), static_cast<uint64_t>(last), 9 });
    int64_t captured = std::min(t, at + static_cast<int64_t>(h % 20000));
    // Forced moves up to this moment count; the latest one dates the quote.
    double shift = quant_book_lean(quant, bookmaker);
    for (auto const& [when, by] : m.overrides.odds_moves) {
        if (when <= t) {
            shift += by;
            captured = std::max(captured, when);
        }
    }

    // Uses the state at the change, not at t, so the clock and score behind a price stay put until
    // the next change.
    auto s = state(m, at);
    int played = s.phase == Phase::NotStarted ? 0 : (s.elapsed ? *s.elapsed : 0);
    // Share of the 90 minutes still to play: 0.33 at minute 60, and 0 from minute 90 on, where the
    // model expects no more goals.
    double left = std::max(0, 90 - played) / 90.0;
    // Dividing the bucket by 4 holds one drift for four buckets in a row, and leaving the
    // bookmaker out of the hash makes them all drift together. What raises one side's rate lowers
    // the other's.
    double drift = 1 + 0.1 * (unit(hash_of({ m_seed, text_hash(m.id), static_cast<uint64_t>(last / 4), 3 })) - 0.5);
    double lam_home = m.lam_home * drift * left;
    double lam_away = m.lam_away / drift * left;
    auto outlook = make_outlook(s.home, s.away, lam_home, lam_away);

    double margin = 0.035 + 0.006 * static_cast<double>(bookmaker % 7);
    double noise = 0.04 * (unit(h) - 0.5);
    // Prices a two-sided market: shift moves the first side, each side carries half the margin,
    // and noise pushes the two prices in opposite directions. With p = 0.5, margin 0.035 and no
    // shift or noise, both are 1 / 0.5175, printed as 1.93.
    auto two_way = [&](double p) {
        p = std::clamp(p + shift, 0.02, 0.98);
        return std::make_pair(1 / (p + margin / 2) * (1 + noise), 1 / (1 - p + margin / 2) * (1 - noise));
    };
    double variant = unit(mix64(h)) < 0.15 ? 0.25 : 0;

    Quote q;
    q.market = market;
    q.bookmaker = bookmaker;
    q.captured_ms = captured;
    q.items = Json::array();
    if (market == "Match Winner") {
        double home = 0;
        double draw = outlook.diff_at(0);
        for (int d = 1; d <= kSpan; ++d)
            home += outlook.diff_at(d);
        // The shift comes out of the away side, which takes what home and draw leave. The lower
        // limits keep each divisor above zero.
        home = std::clamp(home + shift, 0.01, 0.98);
        double away = std::max(0.01, 1 - home - draw);
        draw = std::max(0.01, draw);
        // Here the margin multiplies: chances of 0.5, 0.25 and 0.25 at margin 0.035 give 1.93,
        // 3.86 and 3.86.
        double wdw_margin = margin + quant_extra_margin(quant);
        q.items.push_back(item("Home", 1 / (home * (1 + wdw_margin))));
        q.items.push_back(item("Draw", 1 / (draw * (1 + wdw_margin))));
        q.items.push_back(item("Away", 1 / (away * (1 + wdw_margin))));
    } else if (market == "Asian Handicap") {
        double line = best_line(-4, 4, [&](double l) { return outlook.handicap(l); }) + variant
            + quant_line_offset(quant, last, kPreBuckets);
        auto [home, away] = two_way(outlook.handicap(line));
        q.items.push_back(item("Home " + signed_text(line), home));
        q.items.push_back(item("Away " + signed_text(-line), away));
        q.line = line;
    } else if (market == "Goal Line" || market == "Over/Under") {
        double line = best_line(0.5, 9.5, [&](double l) { return outlook.over(l); }) + variant
            + quant_line_offset(quant, last, kPreBuckets);
        // two_way() adds the shift, so subtracting it here cancels it: forced moves act on home
        // against away, not on the number of goals.
        auto [over, under] = two_way(outlook.over(line) - shift);
        q.items.push_back(item("Over " + number_text(line), over));
        q.items.push_back(item("Under " + number_text(line), under));
        q.line = line;
    } else if (market == "Both Teams Score" || market == "BTTS") {
        // The sides count as independent, so their chances multiply; once both have scored this is
        // 1, which two_way() limits to 0.98.
        auto [yes, no] = two_way(outlook.home_scores * outlook.away_scores - shift);
        q.items.push_back(item("Yes", yes));
        q.items.push_back(item("No", no));
    } else if (market == "Double Chance") {
        double home = 0;
        double draw = outlook.diff_at(0);
        for (int d = 1; d <= kSpan; ++d)
            home += outlook.diff_at(d);
        double away = std::max(0.01, 1 - home - draw);
        auto price = [&](double p) { return 1 / (std::clamp(p + shift / 2, 0.05, 0.99) * (1 + margin)) * (1 + noise / 2); };
        q.items.push_back(item("1X", price(home + draw)));
        q.items.push_back(item("12", price(home + away)));
        q.items.push_back(item("X2", price(draw + away)));
    } else if (market == "Goal Line Half" || market == "Asian Handicap Half") {
        // What is left of the first half, from the first-half score now.
        double half_left = std::max(0, 45 - played) / 90.0;
        // The rates are per full match, so the share left of the half is taken from 90: 0.5 at
        // kick-off, 15 / 90 at minute 30.
        auto half = make_outlook(s.home, s.away, m.lam_home * drift * half_left, m.lam_away / drift * half_left);
        if (market == "Goal Line Half") {
            double line = best_line(0.5, 6.5, [&](double l) { return half.over(l); });
            auto [over, under] = two_way(half.over(line) - shift);
            q.items.push_back(item("Over " + number_text(line), over));
            q.items.push_back(item("Under " + number_text(line), under));
            q.line = line;
        } else {
            double line = best_line(-3, 3, [&](double l) { return half.handicap(l); });
            auto [home, away] = two_way(half.handicap(line));
            q.items.push_back(item("Home " + signed_text(line), home));
            q.items.push_back(item("Away " + signed_text(-line), away));
            q.line = line;
        }
    } else if (market == "Corner Line" || market == "Card Line" || market == "Corner Line Half") {
        bool corners = market != "Card Line";
        bool first_half = market == "Corner Line Half";
        std::string type = corners ? "CORNER" : "YELLOW_CARD";
        int now_count = 0;
        for (auto const& e : m.events) {
            if (e.at_ms > s.offset_ms || (first_half && e.at_ms >= first_half_end(m)))
                break;
            if (e.type == type)
                ++now_count;
        }
        double per_match = corners ? 11 : 3.4;
        double left_share = first_half ? std::max(0, 45 - played) / 90.0 : left;
        double mean = per_match * left_share;
        double line = now_count + std::floor(mean) + 0.5;
        auto [over, under] = two_way(count_over(now_count, mean, line) - shift);
        q.items.push_back(item("Over " + number_text(line), over));
        q.items.push_back(item("Under " + number_text(line), under));
        q.line = line;
    } else if (market == "Corner Asian Handicap" || market == "Card Asian Handicap") {
        bool corners = market == "Corner Asian Handicap";
        std::string type = corners ? "CORNER" : "YELLOW_CARD";
        int home_now = 0;
        int away_now = 0;
        for (auto const& e : m.events) {
            if (e.at_ms > s.offset_ms)
                break;
            if (e.type == type)
                (e.home ? home_now : away_now)++;
        }
        double share = m.lam_home / (m.lam_home + m.lam_away);
        // The side expected to score more gets more corners and fewer cards. Each pair adds up to
        // the match total used for the count lines above, 11 or 3.4.
        double rate_home = corners ? 4 + 3 * share : 2.2 - share;
        double rate_away = corners ? 4 + 3 * (1 - share) : 1.2 + share;
        double mean = home_now - away_now + (rate_home - rate_away) * left;
        // For independent Poisson counts the variance of the difference is the sum of the means.
        // The added 0.6 keeps the divisor above zero when no time is left.
        double spread = std::sqrt((rate_home + rate_away) * left) + 0.6;
        // A mean of 1.8 rounds to 2 and gives line -1.5, leaving home a slight favourite with mean
        // + line = 0.3.
        double line = -std::round(mean) + 0.5;
        auto [home, away] = two_way(normal_cdf((mean + line) / spread));
        q.items.push_back(item("Home " + signed_text(line), home));
        q.items.push_back(item("Away " + signed_text(-line), away));
        q.line = line;
    }
    return q;
}

// The items travel as JSON text inside a string, not as nested JSON. A raw override replaces that
// text for each market and bookmaker of the match.
std::string World::odds_text(Match const& m, Json const& items) const
{
    return m.overrides.raw_odds ? *m.overrides.raw_odds : items.dump();
}

Json World::odds_row(Match const& m, Quote const& q, std::optional<std::string> ht_source) const
{
    Json row;
    row["bookmaker"] = kBookmakers[q.bookmaker];
    row["odds"] = odds_text(m, q.items);
    row["capturedAt"] = time_text(m, client_ms(q.captured_ms), true, ZoneStyle::NoOffset);
    if (q.line)
        row["handicapLine"] = *q.line;
    if (ht_source)
        row["htSource"] = *ht_source;
    return row;
}

// The limit of six counts quotes, so a bookmaker without this market leaves its place to the next.
// Markets without rows are dropped, unlike in the two snapshots below.
Json World::odds(Match const& m, int64_t now, bool all_markets, bool all_bookmakers) const
{
    Json markets = Json::array();
    for (auto const& name : market_names(m, all_markets)) {
        Json rows = Json::array();
        size_t taken = 0;
        for (size_t b : m.bookmakers) {
            if (!all_bookmakers && taken >= 6)
                break;
            if (auto q = quote(m, b, name, now)) {
                rows.push_back(odds_row(m, *q, std::nullopt));
                ++taken;
            }
        }
        if (!rows.empty())
            markets.push_back(Json { { "market", name }, { "bookmakers", std::move(rows) } });
    }
    return Json { { "markets", std::move(markets) } };
}

// Quotes at the start of bucket 0, so prices come from the opening however late the call is.
// Before that moment the market list is empty.
Json World::opening_snapshot(Match const& m, int64_t now) const
{
    Json markets = Json::array();
    int64_t open = bucket_time(m, 0);
    if (now >= open) {
        for (auto const& name : market_names(m, false)) {
            Json rows = Json::array();
            for (size_t b : m.bookmakers)
                if (auto q = quote(m, b, name, open))
                    rows.push_back(odds_row(m, *q, std::nullopt));
            markets.push_back(Json { { "market", name }, { "bookmakers", std::move(rows) } });
        }
    }
    return Json { { "markets", std::move(markets) } };
}

Json World::ht_snapshot(Match const& m, int64_t now) const
{
    auto s = state(m, now);
    Json out;
    Json markets = Json::array();
    if (s.phase == Phase::NotStarted || s.phase == Phase::FirstHalf) {
        out["markets"] = std::move(markets);
        out["reason"] = "not_paused_yet";
        return out;
    }
    // Without ht_record 1 there are no prices, even during the break itself; the reason tells the
    // two cases apart.
    if (m.ht_record != 1) {
        out["markets"] = std::move(markets);
        out["reason"] = m.ht_record == 0 ? "paused_passed" : "no_paused_record";
        return out;
    }
    bool paused = s.phase == Phase::HalfTime;
    // One second before the first half ends is still before the break, so a request made after the
    // break gets the last first-half price. During the break the current moment is used.
    int64_t at = paused ? now : m.start_ms + first_half_end(m) - 1000;
    for (auto const& name : market_names(m, false)) {
        Json rows = Json::array();
        for (size_t b : m.bookmakers)
            if (auto q = quote(m, b, name, at))
                rows.push_back(odds_row(m, *q, paused ? "current_snapshot" : "pre_ht_last_tick"));
        markets.push_back(Json { { "market", name }, { "bookmakers", std::move(rows) } });
    }
    out["markets"] = std::move(markets);
    return out;
}

// Rebuilds the history instead of storing it: walks the buckets up to now for each bookmaker and
// market and asks quote() at each change. Before opening, last is -1 and no points result.
Json World::odds_history(Match const& m, int64_t now, int limit, bool main_only) const
{
    struct Point {
        int64_t at;
        Json row;
    };
    std::vector<Point> points;
    int64_t last = bucket_of(m, now);
    std::vector<std::string> names = main_only
        ? std::vector<std::string> { "Asian Handicap", goal_line_market(m) }
        : market_names(m, true);
    if (main_only && quotes_both_goal_lines(m))
        names.push_back(m.over_under_name ? "Goal Line" : "Over/Under");
    for (size_t b : m.bookmakers) {
        if (main_only && b >= 4)
            continue;
        for (auto const& name : names) {
            if (!quotes_market(b, name))
                continue;
            for (int64_t k = 0; k <= last; ++k) {
                if (!changes_at(m, b, name, k))
                    continue;
                // One millisecond past its start lies inside bucket k, so without a freeze quote()
                // settles on k itself; the minimum keeps the moment from passing now.
                int64_t at = std::min(now, bucket_time(m, k) + 1);
                if (auto q = quote(m, b, name, at)) {
                    Json row;
                    row["capturedAt"] = time_text(m, client_ms(q->captured_ms), true, ZoneStyle::NoOffset);
                    row["bookmaker"] = kBookmakers[b];
                    row["market"] = name;
                    row["handicapLine"] = q->line ? Json(*q->line) : Json(nullptr);
                    row["odds"] = odds_text(m, q->items);
                    points.push_back({ q->captured_ms, std::move(row) });
                }
            }
        }
    }
    // Points were gathered per bookmaker and market, so they need ordering by time; the stable
    // sort keeps the gathering order among equal times.
    std::stable_sort(points.begin(), points.end(), [](auto const& a, auto const& b) { return a.at < b.at; });
    // Keeps the newest points, still oldest first: 250 points with limit 100 start at 150. The
    // comparison stops the unsigned subtraction from wrapping.
    size_t from = points.size() > static_cast<size_t>(limit) ? points.size() - static_cast<size_t>(limit) : 0;
    Json list = Json::array();
    for (size_t i = from; i < points.size(); ++i)
        list.push_back(std::move(points[i].row));
    return Json { { "points", std::move(list) } };
}

}
