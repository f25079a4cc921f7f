/*
 * Builds a repeatable set of football matches from a seed and reports how they stand at a given
 * simulated time. The constructor draws leagues, teams and matches, and play() lays out the events
 * in advance, so state() computes phase, score and status from a match and a time alone. Controls
 * edit a match's events or overrides and mark it dirty. advance() is the stateful side: it
 * compares the present with what m_pushed remembers and emits frames for the differences.
 * m_matches and m_pushed share positions, and m_index maps ids to them, so the order must stay
 * fixed after construction.
 */
#include "world.h"

#include <algorithm>
#include <cmath>

#include "names.h"

namespace sim {

// Matches store positions in this table, and the first four entries count as the priority houses
// in generate() and advance(), so reordering it changes who is priced and pushed.
char const* const kBookmakers[] = { "Bet365", "Crown", "Macauslot", "Pinnacle", "William Hill", "SBOBET",
    "Interwetten", "10BET", "Betfair", "BetVictor", "Ladbrokes", "188Bet" };
size_t const kBookmakerCount = sizeof kBookmakers / sizeof kBookmakers[0];

namespace {

constexpr int64_t kMinute = 60000;
// There must be at least this many cities, since each team of a league takes a different one. Team
// ids leave 100 places per league: team 5 of league 2 is 100205.
constexpr int kTeamsPerLeague = 16;

// Chinese weekday prefix of the 竞彩 numbering.
char const* const kWeekdays[] = { "周日", "周一", "周二", "周三", "周四", "周五", "周六" };

// For an own goal, the event's home flag names the side that gains the goal, since state() credits
// all three types the same way.
bool is_goal(std::string const& type) { return type == "GOAL" || type == "PENALTY" || type == "OWN_GOAL"; }

}

World::World(uint64_t seed, int match_count, int64_t start_ms)
    : m_seed(seed)
    , m_start(start_ms)
{
    // Teams and matches use separately seeded generators, so drawing more or fewer values here
    // doesn't shift the draws in generate().
    Rng rng(hash_of({ seed, 0x1ea9 }));
    for (size_t i = 0; i < names::kLeagueCount; ++i) {
        auto const& l = names::kLeagues[i];
        League league { l.en, l.zh ? std::optional<std::string>(l.zh) : std::nullopt, l.lottery };
        m_leagues.push_back(league);
        // Each league draws its own distinct cities.
        std::vector<size_t> cities(names::kCityCount);
        for (size_t c = 0; c < cities.size(); ++c)
            cities[c] = c;
        // Shuffles the city indices in place; the modulus c + 1 lets an entry stay where it is.
        // The teams then take the first 16.
        for (size_t c = cities.size() - 1; c > 0; --c)
            std::swap(cities[c], cities[rng.next() % (c + 1)]);
        std::vector<Team> teams;
        for (int t = 0; t < kTeamsPerLeague; ++t) {
            auto const& city = names::kCities[cities[static_cast<size_t>(t)]];
            auto const& word = names::kClubWords[rng.next() % names::kClubWordCount];
            Team team;
            team.id = 100000 + static_cast<int64_t>(i) * 100 + t;
            team.name = std::string(city.en) + " " + word.en;
            // Leagues without a Chinese name have none for their teams either;
            // elsewhere one team in ten lacks one.
            if (l.zh && *l.zh && !rng.chance(0.1))
                team.name_i18n = std::string(city.zh) + word.zh;
            teams.push_back(std::move(team));
        }
        m_teams.push_back(std::move(teams));
    }
    generate(match_count);
    // Has to follow generate(), which fixes the number and order of matches. The fresh entries
    // hold values no real state has, such as a score of -1, so a match's first check in advance()
    // counts as a change.
    m_pushed.resize(m_matches.size());
}

// The draws come from one generator in a fixed order. A draw added or removed in the loop changes
// what follows it, including all later matches for the same seed.
void World::generate(int match_count)
{
    Rng rng(hash_of({ m_seed, 0x3a7c }));
    int64_t day_start = m_start - m_start % kMinute;
    for (int i = 0; i < match_count; ++i) {
        Match m;
        // Each match owns a block of seven ids, so they can't collide: i = 2 gives 1200014 to
        // 1200020.
        m.id = std::to_string(1200000 + i * 7 + static_cast<int>(rng.next() % 7));
        m.league = rng.next() % m_leagues.size();
        m.home = rng.next() % kTeamsPerLeague;
        // Steps 1 to 15 places on from home, modulo 16, so a team can't meet itself. Home 15 with
        // a draw of 0 gives away 0.
        m.away = (m.home + 1 + rng.next() % (kTeamsPerLeague - 1)) % kTeamsPerLeague;
        double roll = rng.uniform();
        int64_t offset;
        if (roll < 0.18) // finished earlier today
            offset = -(120 + rng.range(0, 240)) * kMinute;
        else if (roll < 0.45) // under way now
            offset = -rng.range(1, 112) * kMinute;
        else // later today and tonight; on the usual five-minute grid
            offset = (5 + rng.range(0, 240) * 5) * kMinute;
        m.kickoff_ms = day_start + offset;
        m.start_ms = m.kickoff_ms + rng.range(0, 179) * 1000 + rng.range(0, 999);
        // The two sides share one budget, so a strong home side faces a weak guest. With strength
        // 1.6 and both later draws at 0.5, home gets 1.6 * 1.2 = 1.92 and away 1.0 * 1.0 = 1.0.
        double strength = 0.6 + rng.uniform() * 1.6;
        m.lam_home = std::clamp(strength * (0.9 + rng.uniform() * 0.6), 0.3, 3.4);
        m.lam_away = std::clamp((2.6 - strength) * (0.7 + rng.uniform() * 0.6), 0.3, 3.0);
        m.added_first = rng.range(1, 4);
        m.added_second = rng.range(2, 7);
        double special = rng.uniform();
        // Reuses the roll that placed the kick-off, so an unconfirmed kick-off falls on a match
        // set as under way and an unconfirmed result on one set as finished.
        if (roll >= 0.18 && roll < 0.45 && special < 0.03)
            m.special = Special::KickoffUnconfirmed;
        else if (roll < 0.18 && special < 0.06)
            m.special = Special::ResultUnconfirmed;
        // Bookmakers: most matches are priced by the priority houses, a few only by others.
        double book_roll = rng.uniform();
        std::vector<size_t> books;
        if (book_roll < 0.06) {
            // One house from positions 4 to 7 and one from 8 to 11: two different houses, neither
            // of them a priority one. advance() has a fallback for such matches.
            books = { 4 + rng.next() % 4, 8 + rng.next() % 4 };
        } else {
            books = { 0, 1 };
            for (size_t b = 2; b < kBookmakerCount; ++b)
                if (rng.chance(b < 4 ? 0.7 : 0.35))
                    books.push_back(b);
            // Bet365 and Crown do not both price every match: about a quarter
            // lack one of them. Drawn from the match's own hash so the rest of
            // the seeded day stays as it was.
            auto pick = hash_of({ m_seed, static_cast<uint64_t>(i), 0xb00c }) % 8;
            // Positions 0 and 1 of the list still hold houses 0 and 1 here, so erasing by position
            // removes the intended one. Values 4 to 7 keep both.
            if (pick < 2)
                books.erase(books.begin() + 1); // no Crown
            else if (pick < 4)
                books.erase(books.begin()); // no Bet365
        }
        m.bookmakers = books;
        m.over_under_name = rng.chance(0.2);
        double ht = rng.uniform();
        m.ht_record = ht < 0.85 ? 1 : (ht < 0.93 ? 0 : 2);
        if (rng.chance(0.08))
            m.stale_from_minute = rng.range(10, 70);
        // play() reads the id, the goal rates and the added time, so these must be set by now.
        play(m, rng);
        m_matches.push_back(std::move(m));
    }
    // The id breaks ties between equal kick-offs, which makes the order, and the numbers handed
    // out below, independent of the sort algorithm.
    std::sort(m_matches.begin(), m_matches.end(), [](Match const& a, Match const& b) {
        return a.kickoff_ms != b.kickoff_ms ? a.kickoff_ms < b.kickoff_ms : a.id < b.id;
    });
    // Lottery numbers follow kick-off order; 竞彩 counts per weekday.
    int jc = 0;
    int bd = 0;
    for (auto& m : m_matches) {
        // Hashing the id keeps these choices out of the generator's sequence. std::hash may differ
        // between standard libraries, so the same seed may give other numbers elsewhere.
        uint64_t h = hash_of({ m_seed, std::hash<std::string> {}(m.id), 0x107 });
        if (m_leagues[m.league].lottery && unit(h) < 0.6) {
            time_t seconds = static_cast<time_t>(m.kickoff_ms / 1000);
            std::tm parts {};
            gmtime_r(&seconds, &parts);
            char number[32];
            // The counter moves on just for matches that receive a number, so there are no gaps.
            // The weekday is that of the UTC kick-off, with Sunday as 0: the third numbered match,
            // if on a Saturday, reads 周六003.
            std::snprintf(number, sizeof number, "%s%03d", kWeekdays[parts.tm_wday], ++jc);
            m.jingcai = number;
        }
        // Mixing the hash again gives a second draw from the same value, so a match may have both
        // numbers, one or neither.
        if (unit(mix64(h)) < 0.4)
            m.beidan = ++bd;
    }
    // Built after the sort, because the stored positions would otherwise point at other matches.
    for (size_t i = 0; i < m_matches.size(); ++i)
        m_index[m_matches[i].id] = i;
}

// Plays the whole match in advance, minute by minute: goals (Poisson rates per
// minute), corners, cards, substitutions and VAR checks.
void World::play(Match& m, Rng& rng) const
{
    auto player = [&]() {
        return std::string(names::kGivenNames[rng.next() % names::kGivenNameCount]) + " "
            + names::kSurnames[rng.next() % names::kSurnameCount];
    };
    // The id stays empty until the events are sorted, as it carries the event's place in time
    // order.
    auto add = [&](std::string type, int64_t at, bool home) {
        m.events.push_back(MatchEvent { {}, std::move(type), at, home, player() });
    };
    auto half = [&](int64_t start, int minutes, bool second) {
        for (int c = 0; c < minutes; ++c) {
            int64_t base = start + c * kMinute;
            for (bool home : { true, false }) {
                double lam = home ? m.lam_home : m.lam_away;
                int64_t at = base + rng.range(0, 59) * 1000;
                // The goal rate is spread over 90 minutes but also applies in added time. A rate
                // of 1.8 gives 0.02 per minute, or about 1.92 expected goals over 96 minutes.
                if (rng.chance(lam / 90.0)) {
                    double kind = rng.uniform();
                    add(kind < 0.85 ? "GOAL" : (kind < 0.95 ? "PENALTY" : "OWN_GOAL"), at, home);
                    // Twenty seconds on may reach into the next minute or past the end of the
                    // half, which is one reason for the sort at the end.
                    if (rng.chance(0.1))
                        add("VAR", at + 20000, home);
                }
                // The one to four second steps keep events of one side in the same minute from
                // sharing a time.
                if (rng.chance(0.055))
                    add("CORNER", at + 1000, home);
                if (rng.chance(0.022))
                    add("YELLOW_CARD", at + 2000, home);
                if (rng.chance(0.0015))
                    add("RED_CARD", at + 3000, home);
                // Counted from the restart, minutes 10 to 43 correspond to match minutes 56 to 89.
                if (second && c >= 10 && c <= 43 && rng.chance(0.1))
                    add("SUBSTITUTION", at + 4000, home);
            }
        }
    };
    half(0, 45 + m.added_first, false);
    half(second_half_start(m), 45 + m.added_second, true);
    // state() stops at the first event later than its limit, so time order is required. The stable
    // sort keeps events with equal times in the order they were drawn.
    std::stable_sort(m.events.begin(), m.events.end(), [](auto const& a, auto const& b) { return a.at_ms < b.at_ms; });
    for (size_t i = 0; i < m.events.size(); ++i)
        m.events[i].id = m.id + "-" + std::to_string(i + 1);
}

// Returns null for an unknown id. The pointer leads into m_matches, which isn't resized after
// construction, so it stays valid while the World stays in place.
Match* World::find(std::string const& id)
{
    auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : &m_matches[it->second];
}

Match const* World::find(std::string const& id) const
{
    auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : &m_matches[it->second];
}

// With two added minutes, an offset of 46:30 is minute 47 and returns {45, 2}. The second half
// then starts at 62:00, so 70:00 returns {54, 0}. Half-time falls in the first branch, and its
// added minutes keep growing; state() therefore reports a plain 45 there.
std::pair<int, int> World::minute_of(Match const& m, int64_t offset)
{
    if (offset < second_half_start(m)) {
        int minute = static_cast<int>(offset / kMinute) + 1;
        return { std::min(minute, 45), std::max(0, minute - 45) };
    }
    int minute = 46 + static_cast<int>((offset - second_half_start(m)) / kMinute);
    return { std::min(minute, 90), std::max(0, minute - 90) };
}

// Nothing is stored, so a caller may ask for any time in any order. Overrides are applied last and
// change texts and score, while phase and elapsed keep following the clock.
MatchState World::state(Match const& m, int64_t now) const
{
    MatchState s;
    s.offset_ms = now - m.start_ms;
    int64_t t = s.offset_ms;
    if (t < 0) {
        s.phase = Phase::NotStarted;
        s.status = "NS";
        s.status_short = "NS";
    } else if (m.special == Special::KickoffUnconfirmed) {
        // The phase stays NotStarted and there is no score. That also makes force_goal() refuse
        // the match and keeps advance() from sending its odds.
        s.phase = Phase::NotStarted;
        s.status = "UNKNOWN";
        s.status_reason = "kickoff_unconfirmed";
    } else {
        // An end point belongs to the next phase. With added times of 2 and 4 minutes, half-time
        // starts at 47:00, the second half at 62:00 and the match finishes at 111:00.
        if (t < first_half_end(m))
            s.phase = Phase::FirstHalf;
        else if (t < second_half_start(m))
            s.phase = Phase::HalfTime;
        else if (t < full_time(m))
            s.phase = Phase::SecondHalf;
        else
            s.phase = Phase::Finished;
        s.has_score = true;
        int64_t until = std::min(t, full_time(m));
        for (auto const& e : m.events) {
            if (e.at_ms > until)
                break;
            if (!is_goal(e.type))
                continue;
            (e.home ? s.home : s.away)++;
        }
        // Recounts goals from before the break, so the half-time score is there from the break
        // onwards. A corrected score doesn't alter it.
        if (s.phase != Phase::FirstHalf) {
            int hh = 0;
            int ha = 0;
            for (auto const& e : m.events) {
                if (e.at_ms >= first_half_end(m))
                    break;
                if (is_goal(e.type))
                    (e.home ? hh : ha)++;
            }
            s.halftime = std::make_pair(hh, ha);
        }
        switch (s.phase) {
        case Phase::FirstHalf:
            s.status = "IN_PLAY";
            s.status_short = "1H";
            s.elapsed = minute_of(m, t).first;
            break;
        case Phase::HalfTime:
            s.status = "PAUSED";
            s.status_short = "HT";
            s.elapsed = 45;
            break;
        case Phase::SecondHalf:
            s.status = "IN_PLAY";
            s.status_short = "2H";
            s.elapsed = minute_of(m, t).first;
            break;
        default:
            s.status = "FINISHED";
            s.status_short = "FT";
            s.elapsed = 90;
            // Score and elapsed time remain; just the status texts say that the result is open.
            if (m.special == Special::ResultUnconfirmed) {
                s.status = "UNKNOWN";
                s.status_short = std::nullopt;
                s.status_reason = "result_unconfirmed";
            }
        }
    }
    auto const& o = m.overrides;
    // A correction waits until the match has a score, so it can't give one to a match that hasn't
    // begun.
    if (o.score && s.has_score) {
        s.home = o.score->first;
        s.away = o.score->second;
    }
    // A forced status replaces all three texts together, so an unset short form or reason clears
    // the natural one.
    if (o.status) {
        s.status = *o.status;
        s.status_short = o.status_short;
        s.status_reason = o.status_reason;
    }
    return s;
}

// Works on the status after overrides, so a forced status also moves the match between lists.
// Other texts pass through unchanged and form a bucket of their own.
std::string World::list_bucket(Match const& m, int64_t now) const
{
    auto s = state(m, now);
    if (s.status == "IN_PLAY" || s.status == "PAUSED")
        return "IN_PLAY";
    if (s.status == "UNKNOWN")
        return s.status_reason == "kickoff_unconfirmed" ? "NS" : "FINISHED";
    return s.status;
}

// The full-time pair repeats the running score even during play. Before the break the half-time
// object is present with null members.
Json World::score_json(MatchState const& s) const
{
    Json score;
    score["home"] = s.home;
    score["away"] = s.away;
    score["fulltime"] = { { "home", s.home }, { "away", s.away } };
    if (s.halftime)
        score["halftime"] = { { "home", s.halftime->first }, { "away", s.halftime->second } };
    else
        score["halftime"] = { { "home", nullptr }, { "away", nullptr } };
    return score;
}

Json World::match_json(Match const& m, int64_t now) const
{
    auto s = state(m, now);
    auto const& league = m_leagues[m.league];
    auto const& home = home_team(m);
    auto const& away = away_team(m);
    auto opt = [](std::optional<std::string> const& v) { return v ? Json(*v) : Json(nullptr); };
    Json j;
    j["id"] = m.id;
    j["leagueName"] = league.name;
    j["leagueNameI18n"] = opt(league.name_i18n);
    j["homeTeamId"] = home.id;
    j["homeTeamName"] = home.name;
    j["homeTeamNameI18n"] = opt(home.name_i18n);
    j["awayTeamId"] = away.id;
    j["awayTeamName"] = away.name;
    j["awayTeamNameI18n"] = opt(away.name_i18n);
    j["kickoffTime"] = iso_naive(client_ms(m.kickoff_ms));
    j["status"] = s.status;
    j["statusShort"] = opt(s.status_short);
    j["statusReason"] = opt(s.status_reason);
    j["elapsed"] = s.elapsed ? Json(*s.elapsed) : Json(nullptr);
    // Here the score is JSON text inside a string, whereas live_update() sends an object for the
    // matches that aren't in text form.
    j["score"] = s.has_score ? Json(score_json(s).dump()) : Json(nullptr);
    if (!m.jingcai.empty())
        j["jingcaiNumber"] = m.jingcai;
    if (m.beidan)
        j["beidanNumber"] = *m.beidan;
    // Replaces the score even when the match has none. Dropped fields are handled after it, so
    // they can remove this value too.
    if (m.overrides.raw_score)
        j["score"] = *m.overrides.raw_score;
    for (auto const& field : m.overrides.drop_fields)
        j.erase(field);
    return j;
}

Json World::list(std::string const& status, int page_size, int page_num, int64_t now) const
{
    std::vector<Match const*> hits;
    for (auto const& m : m_matches)
        if (status.empty() || list_bucket(m, now) == status)
            hits.push_back(&m);
    // Finished matches newest first; everything else by kick-off.
    if (status == "FINISHED")
        std::stable_sort(hits.begin(), hits.end(), [](auto a, auto b) { return a->kickoff_ms > b->kickoff_ms; });
    Json records = Json::array();
    // Pages count from 1: page 3 of size 20 starts at position 40. A page past the end has no
    // records, while total still counts all hits.
    size_t from = static_cast<size_t>(page_num - 1) * static_cast<size_t>(page_size);
    for (size_t i = from; i < hits.size() && i < from + static_cast<size_t>(page_size); ++i)
        records.push_back(match_json(*hits[i], now));
    Json out;
    out["records"] = std::move(records);
    out["total"] = hits.size();
    out["pageNum"] = page_num;
    out["pageSize"] = page_size;
    return out;
}

Json World::live_update(Match const& m, MatchState const& s, int64_t now) const
{
    Json data;
    data["matchId"] = m.id;
    data["status"] = s.status;
    data["statusShort"] = s.status_short ? Json(*s.status_short) : Json(nullptr);
    data["elapsed"] = s.elapsed ? Json(*s.elapsed) : Json(nullptr);
    data["score"] = s.has_score ? score_json(s) : Json(nullptr);
    // Some matches carry the score as JSON text, as the service may.
    if (s.has_score && text_form(m))
        data["score"] = score_json(s).dump();
    if (m.overrides.raw_score)
        data["score"] = *m.overrides.raw_score;
    data["capturedAt"] = capture_text(now);
    Json frame;
    frame["matchId"] = m.id;
    frame["channel"] = "live";
    frame["data"] = std::move(data);
    return frame;
}

// Raw odds win over both normal forms. The capture time is that of the quote, not of the push, so
// a held price shows its age.
Json World::odds_update(Match const& m, Quote const& q) const
{
    Json data;
    data["matchId"] = m.id;
    data["market"] = q.market;
    data["bookmaker"] = kBookmakers[q.bookmaker];
    data["handicapLine"] = q.line ? Json(*q.line) : Json(nullptr);
    data["odds"] = m.overrides.raw_odds ? Json(*m.overrides.raw_odds) : (text_form(m) ? Json(q.items.dump()) : q.items);
    data["capturedAt"] = capture_text(q.captured_ms);
    Json frame;
    frame["matchId"] = m.id;
    frame["channel"] = "odds";
    frame["data"] = std::move(data);
    return frame;
}

// Gives a current picture of a live match without touching m_pushed, so what advance() sends next
// is unaffected. Other matches give an empty list.
std::vector<FeedUpdate> World::snapshot_updates(Match const& m, int64_t now) const
{
    std::vector<FeedUpdate> out;
    auto s = state(m, now);
    if (s.status == "IN_PLAY" || s.status == "PAUSED")
        out.push_back({ m.id, live_update(m, s, now).dump() });
    return out;
}

// Each call uses up the differences it finds: a repeat with the same time and no control in
// between returns nothing.
std::vector<FeedUpdate> World::advance(int64_t now)
{
    std::vector<FeedUpdate> out;
    for (size_t i = 0; i < m_matches.size(); ++i) {
        auto const& m = m_matches[i];
        auto& pushed = m_pushed[i];
        // The extra minute after full time leaves room for a later call to notice the finished
        // state and send it. Outside the window, a dirty match still gets through once.
        bool in_window = now >= m.start_ms && now <= m.start_ms + full_time(m) + kMinute;
        if (!in_window && !pushed.dirty)
            continue;
        // A control touched the match: its state goes out now, changed or not.
        bool touched = pushed.dirty;
        pushed.dirty = false;
        auto s = state(m, now);
        if (touched || s.status != pushed.status || s.elapsed != pushed.elapsed || s.home != pushed.home
            || s.away != pushed.away) {
            pushed.status = s.status;
            pushed.elapsed = s.elapsed;
            pushed.home = s.home;
            pushed.away = s.away;
            out.push_back({ m.id, live_update(m, s, now).dump() });
        }
        if (s.phase == Phase::NotStarted || !in_window)
            continue;
        // Odds are looked at per bucket of time. A match touched outside its window has already
        // sent its state and stops before this point.
        int64_t bucket = bucket_of(m, now);
        // A move set for later counts (and goes out) once its time has come.
        auto moves = static_cast<int64_t>(std::count_if(m.overrides.odds_moves.begin(), m.overrides.odds_moves.end(),
            [now](auto const& move) { return move.first <= now; }));
        bool tampered_odds = touched && m.overrides.raw_odds;
        if (bucket == pushed.bucket && moves == pushed.odds_moves_seen && !tampered_odds)
            continue;
        // Covers the buckets passed since the last call: 7 then 10 checks 8, 9 and 10. The first
        // time, with -1 stored, just the current one is checked.
        int64_t from = pushed.bucket < 0 ? bucket : pushed.bucket + 1;
        bool forced = moves != pushed.odds_moves_seen || tampered_odds;
        // Odds held stale by a control stop moving until it is cleared.
        if (m.overrides.odds_frozen_at && !tampered_odds) {
            // Progress is recorded even while prices are held, so clearing the hold doesn't replay
            // the buckets that went by.
            pushed.bucket = bucket;
            pushed.odds_moves_seen = moves;
            continue;
        }
        pushed.bucket = bucket;
        pushed.odds_moves_seen = moves;
        // Main markets of the priority houses travel over the feed (of the
        // first two houses when none of those prices the match).
        bool has_priority = std::any_of(m.bookmakers.begin(), m.bookmakers.end(), [](size_t b) { return b < 4; });
        for (size_t i = 0; i < m.bookmakers.size(); ++i) {
            size_t b = m.bookmakers[i];
            // Without a priority house the test goes by position in the match's list: for houses 5
            // and 9, both are sent.
            if (has_priority ? b >= 4 : i >= 2)
                continue;
            for (auto const& market : { std::string("Asian Handicap"), goal_line_market(m) }) {
                bool changed = forced;
                // The search ends at the first change, and one quote for the present time goes out
                // however many buckets changed. A forced send skips the search.
                for (int64_t k = from; k <= bucket && !changed; ++k)
                    changed = changes_at(m, b, market, k);
                if (!changed)
                    continue;
                if (auto q = quote(m, b, market, now))
                    out.push_back({ m.id, odds_update(m, *q).dump() });
            }
        }
    }
    return out;
}

// Goes by phase, not status text, so a forced status doesn't block it. The goal is stamped with
// the current offset, and state() for the same time already counts it.
bool World::force_goal(Match& m, bool home, int64_t now)
{
    auto s = state(m, now);
    if (s.phase != Phase::FirstHalf && s.phase != Phase::SecondHalf)
        return false;
    MatchEvent e { m.id + "-f" + std::to_string(m.events.size() + 1), "GOAL", s.offset_ms, home, "Forced Goal" };
    // Inserting after events of the same time keeps the order that the early exits in state()
    // depend on. Existing events keep their ids; the "-f" marks the added one.
    auto at = std::upper_bound(
        m.events.begin(), m.events.end(), e.at_ms, [](int64_t t, MatchEvent const& x) { return t < x.at_ms; });
    m.events.insert(at, std::move(e));
    mark_dirty(m);
    return true;
}

// A status of nullopt lifts the override, and state() then ignores the other two values.
void World::force_status(Match& m, std::optional<std::string> status, std::optional<std::string> status_short,
    std::optional<std::string> reason)
{
    m.overrides.status = std::move(status);
    m.overrides.status_short = std::move(status_short);
    m.overrides.status_reason = std::move(reason);
    mark_dirty(m);
}

// The corrected score stays fixed while set, so later goals don't add to it; nullopt returns to
// the count from events.
void World::correct_score(Match& m, std::optional<std::pair<int, int>> score)
{
    m.overrides.score = score;
    mark_dirty(m);
}

// A time in the future is allowed: advance() counts the move once that time is reached, though the
// dirty mark already sends the live state on the next call.
void World::move_odds(Match& m, double shift, int64_t when)
{
    m.overrides.odds_moves.emplace_back(when, shift);
    mark_dirty(m);
}

void World::freeze_odds(Match& m, std::optional<int64_t> minutes, int64_t now)
{
    // Ten minutes at a time of 5000000 ms holds prices as of 4400000 ms.
    m.overrides.odds_frozen_at = minutes ? std::optional<int64_t>(now - *minutes * kMinute) : std::nullopt;
    mark_dirty(m);
}

// Derived from seed and id, so a match keeps its form throughout; about one in three uses text.
bool World::text_form(Match const& m) const
{
    return hash_of({ m_seed, std::hash<std::string> {}(m.id), 0x7e47 }) % 3 == 0;
}

// Looks the match up by id, so a copy of a Match works as well; an unknown id is ignored.
void World::mark_dirty(Match const& m)
{
    auto it = m_index.find(m.id);
    if (it != m_index.end())
        m_pushed[it->second].dirty = true;
}

}
