// The per-match background resources: events, statistics, head-to-head,
// recent form, goal timing, line-ups and the intelligence brief. All derive
// from the seed and the match, so repeated requests agree.
#include <algorithm>
#include <cmath>
#include <functional>

#include "names.h"
#include "quant_cases.h"
#include "world.h"

namespace sim {

namespace {

constexpr int64_t kMinute = 60000;
constexpr int64_t kDay = 24 * 60 * kMinute;

// The standard fixes std::hash only within one run of a program, so draws keyed by a match id may
// differ between builds. Draws keyed by numeric team ids do not pass through here.
uint64_t text_hash(std::string const& text) { return std::hash<std::string> {}(text); }

// A missing translation becomes an explicit null, so the key is still present.
Json opt_text(std::optional<std::string> const& v) { return v ? Json(*v) : Json(nullptr); }

// Past kick-offs sit on the five-minute grid, like the day's own.
int64_t on_grid(int64_t epoch_ms) { return epoch_ms - epoch_ms % (5 * kMinute); }

Json pair_json(int home, int away) { return Json { { "home", home }, { "away", away } }; }

double round1(double v) { return std::round(v * 10) / 10; }
double round2(double v) { return std::round(v * 100) / 100; }

// Per-match variety drawn from the seed without touching the day's generator.
double match_roll(uint64_t seed, std::string const& id, uint64_t salt) { return unit(hash_of({ seed, text_hash(id), salt })); }

// The tamper control's missing fields, applied to one record.
void drop_fields(Json& record, Overrides const& o)
{
    // Erasing by key throws on anything but an object, hence the test; a name the record lacks is
    // ignored.
    if (record.is_object())
        for (auto const& field : o.drop_fields)
            record.erase(field);
}

void drop_fields_each(Json& list, Overrides const& o)
{
    for (auto& record : list)
        drop_fields(record, o);
}

}

// Reports what has happened up to `now`, so a later request returns the same list with more at its
// end.
Json World::events(Match const& m, int64_t now) const
{
    Json list = Json::array();
    // Capped at full time, so a finished match keeps its complete list however late the request
    // comes. A negative offset means the match has not started.
    int64_t offset = std::min(now - m.start_ms, full_time(m));
    if (offset < 0 || m.special == Special::KickoffUnconfirmed || m.overrides.empty_lists)
        return list;
    auto const& home = home_team(m);
    auto const& away = away_team(m);
    for (auto const& e : m.events) {
        // Stopping here instead of skipping relies on m.events being in time order.
        if (e.at_ms > offset)
            break;
        auto [minute, extra] = minute_of(m, e.at_ms);
        Json j;
        j["id"] = e.id;
        j["type"] = e.type;
        j["minute"] = minute;
        // The key is left out, not set to zero, when the event is not in added time.
        if (extra > 0)
            j["extra"] = extra;
        j["side"] = e.home ? "home" : "away";
        j["teamId"] = e.home ? home.id : away.id;
        j["player"] = e.player;
        drop_fields(j, m.overrides);
        list.push_back(std::move(j));
    }
    return list;
}

// Statistics accumulate minute by minute from seeded per-minute draws; corners,
// cards and goals come from the match's own events so the figures agree.
Json World::live_stats(Match const& m, int64_t now, bool full) const
{
    auto s = state(m, now);
    // Null, not an object of zeros, tells the caller that there are no statistics yet.
    if (s.phase == Phase::NotStarted)
        return nullptr;
    int64_t offset = std::min(s.offset_ms, full_time(m));
    // The home side's part of the two rates, such as 0.6 for 1.5 against 1.0; it tilts possession
    // below.
    double share = m.lam_home / (m.lam_home + m.lam_away);
    struct Side {
        double attacks = 0, dangerous = 0, shots = 0, on_target = 0, fouls = 0, offsides = 0, xg = 0;
        int corners = 0, yellow = 0, red = 0;
    };
    // Whole-match and first-half totals are filled side by side in one pass.
    Side home, away, home_first, away_first;
    double possession_sum = 0;
    double possession_first = 0;
    int minutes = 0;
    int minutes_first = 0;
    // Minute draws depend on seed, match and minute but not on `now`, so a later request repeats
    // the earlier minutes exactly and the counts cannot fall.
    uint64_t base = hash_of({ m_seed, text_hash(m.id), 0x57a7 });
    auto minute_count = static_cast<int>(offset / kMinute);
    // The minute in progress counts in full as soon as it begins: at 90 seconds, minutes 0 and 1
    // are both included.
    for (int c = 0; c <= minute_count; ++c) {
        int64_t at = static_cast<int64_t>(c) * kMinute;
        // `at` is time since the start with the interval included, so those minutes must be passed
        // over or play would seem to go on through the break.
        bool half_time = at >= first_half_end(m) && at < second_half_start(m);
        if (half_time)
            continue;
        bool first = at < first_half_end(m);
        uint64_t h = hash_of({ base, static_cast<uint64_t>(c) });
        // A share of 0.6 sets the centre at 0.56, and a draw of 0.75 adds 0.04, giving 0.60. The
        // clamp keeps a very uneven match between 25% and 75%.
        double possession = std::clamp(0.5 + (share - 0.5) * 0.6 + 0.16 * (unit(h) - 0.5), 0.25, 0.75);
        possession_sum += possession;
        ++minutes;
        if (first) {
            possession_first += possession;
            ++minutes_first;
        }
        for (int side = 0; side < 2; ++side) {
            auto& t = side == 0 ? home : away;
            auto& f = side == 0 ? home_first : away_first;
            double p = side == 0 ? possession : 1 - possession;
            // Each side gets its own key, and the numbers added to it below give each figure a
            // separate draw. Reusing a number would tie two figures together.
            uint64_t k = hash_of({ h, static_cast<uint64_t>(side) });
            // Attacks follow possession; a share of them turn dangerous.
            double a = (unit(k) < 0.25 + p * 0.9 ? 1 : 0) + (unit(mix64(k + 6)) < p * 0.5 ? 1 : 0);
            // Needs an attack in the same minute and adds at most one, so dangerous attacks never
            // exceed attacks. At even possession the chance is 0.4.
            double d = a > 0 && unit(mix64(k)) < 0.2 + 0.4 * p ? 1 : 0;
            double shot = unit(mix64(k + 1)) < 0.07 + 0.1 * p ? 1 : 0;
            // Drawn only for a minute with a shot, which keeps shots on target within shots.
            double on = shot > 0 && unit(mix64(k + 2)) < 0.38 ? 1 : 0;
            double foul = unit(mix64(k + 3)) < 0.13 ? 1 : 0;
            double off = unit(mix64(k + 4)) < 0.025 ? 1 : 0;
            // Zero without a shot; otherwise a base of 0.03 plus up to 0.25.
            double xg = shot * (0.03 + 0.25 * unit(mix64(k + 5)));
            // The second target is null outside the first half, so later minutes add to the match
            // totals alone.
            for (Side* target : { &t, first ? &f : nullptr }) {
                if (!target)
                    continue;
                target->attacks += a;
                target->dangerous += d;
                target->shots += shot;
                target->on_target += on;
                target->fouls += foul;
                target->offsides += off;
                target->xg += xg;
            }
        }
    }
    // Uses the same cut-off as events(), so corners and cards here agree with the list served for
    // the same moment.
    for (auto const& e : m.events) {
        if (e.at_ms > offset)
            break;
        bool first = e.at_ms < first_half_end(m);
        auto& t = e.home ? home : away;
        auto& f = e.home ? home_first : away_first;
        for (Side* target : { &t, first ? &f : nullptr }) {
            if (!target)
                continue;
            if (e.type == "CORNER")
                target->corners++;
            else if (e.type == "YELLOW_CARD")
                target->yellow++;
            else if (e.type == "RED_CARD")
                target->red++;
            else if (e.type == "GOAL" || e.type == "PENALTY") {
                // These events come on top of the shots drawn per minute, so shots on target can
                // never be fewer than the goals shown.
                target->shots += 1;
                target->on_target += 1;
                target->xg += e.type == "PENALTY" ? 0.76 : 0.3;
            }
        }
    }
    // The mean over the minutes played, as a whole percentage, or an even 50 if none were counted.
    // The away figure is taken as the rest of 100, since rounding both could give 101.
    int home_possession = minutes ? static_cast<int>(std::lround(possession_sum / minutes * 100)) : 50;
    int first_possession = minutes_first ? static_cast<int>(std::lround(possession_first / minutes_first * 100)) : 50;
    Json j;
    j["matchId"] = m.id;
    j["homePossession"] = home_possession;
    j["awayPossession"] = 100 - home_possession;
    // The totals are doubles but grow in whole steps, so the casts lose nothing.
    j["homeShots"] = static_cast<int>(home.shots);
    j["awayShots"] = static_cast<int>(away.shots);
    j["homeShotsOnTarget"] = static_cast<int>(home.on_target);
    j["awayShotsOnTarget"] = static_cast<int>(away.on_target);
    j["homeAttacks"] = static_cast<int>(home.attacks);
    j["awayAttacks"] = static_cast<int>(away.attacks);
    j["homeDangerousAttacks"] = static_cast<int>(home.dangerous);
    j["awayDangerousAttacks"] = static_cast<int>(away.dangerous);
    j["homeCorners"] = home.corners;
    j["awayCorners"] = away.corners;
    j["homeYellowCards"] = home.yellow;
    j["awayYellowCards"] = away.yellow;
    j["homeRedCards"] = home.red;
    j["awayRedCards"] = away.red;
    // Some data providers lack figures: no expected goals (null), no offsides or
    // fouls (left out), and for some matches no usable first-half breakdown.
    double gaps = match_roll(m_seed, m.id, 0x57a8);
    // One roll decides both kinds of gap. Below 0.15 xG is null and fouls and offsides are absent;
    // from 0.15 to 0.3 xG is there, with home fouls alone; from 0.3 everything is given.
    j["homeXg"] = gaps < 0.15 ? Json(nullptr) : Json(round2(home.xg));
    j["awayXg"] = gaps < 0.15 ? Json(nullptr) : Json(round2(away.xg));
    // Without `full`, fouls and offsides are left out whatever the roll.
    if (full) {
        if (gaps >= 0.15 && gaps < 0.3) {
            j["homeFouls"] = static_cast<int>(home.fouls);
        } else if (gaps >= 0.3) {
            j["homeFouls"] = static_cast<int>(home.fouls);
            j["awayFouls"] = static_cast<int>(away.fouls);
            j["homeOffsides"] = static_cast<int>(home.offsides);
            j["awayOffsides"] = static_cast<int>(away.offsides);
        }
    }
    // A second roll with its own salt, so a missing first half is independent of missing xG.
    double half_gaps = match_roll(m_seed, m.id, 0x57a9);
    if (half_gaps < 0.1) {
        j["firstHalf"] = nullptr;
    } else if (half_gaps < 0.2) {
        // Present but empty: zeros and nulls only.
        Json empty;
        for (auto const* name : { "possession", "shots_on_target", "attacks", "dangerous_attacks" })
            empty[name] = Json { { "home", nullptr }, { "away", 0 } };
        // The breakdown is sent as JSON text inside a string, here and below, so a reader has to
        // parse it a second time.
        j["firstHalf"] = empty.dump();
    } else {
        Json first;
        first["possession"] = pair_json(first_possession, 100 - first_possession);
        first["shots_on_target"]
            = pair_json(static_cast<int>(home_first.on_target), static_cast<int>(away_first.on_target));
        first["attacks"] = pair_json(static_cast<int>(home_first.attacks), static_cast<int>(away_first.attacks));
        first["dangerous_attacks"]
            = pair_json(static_cast<int>(home_first.dangerous), static_cast<int>(away_first.dangerous));
        j["firstHalf"] = first.dump();
    }
    j["capturedAt"] = time_text(m, client_ms(now), true, ZoneStyle::MayOffset);
    // The order matters: the hook assigns the xG keys and would bring them back if they had been
    // dropped first.
    auto stats = quant_live_stats(quant_case(m_seed, m.id), std::move(j));
    drop_fields(stats, m.overrides);
    return stats;
}

Json World::h2h(Match const& m) const
{
    // Keyed by home id and then away id, so the same pairing gets the same history, but the
    // reverse fixture draws a different one.
    Rng rng(hash_of({ m_seed, static_cast<uint64_t>(home_team(m).id), static_cast<uint64_t>(away_team(m).id), 0x424 }));
    Json rows = Json::array();
    int count = m.overrides.empty_lists ? 0 : rng.range(0, 12);
    // Dates start 40 or more days before kick-off and only move back, so the newest meeting comes
    // first.
    int64_t when = m.kickoff_ms - rng.range(40, 200) * kDay;
    for (int i = 0; i < count; ++i) {
        bool same_way = rng.chance(0.5);
        auto const& h = same_way ? home_team(m) : away_team(m);
        auto const& a = same_way ? away_team(m) : home_team(m);
        Json row;
        // Ids run from 900000 to 999998, clear of the 800000 to 899998 used by recent_form.
        row["id"] = std::to_string(900000 + (rng.next() % 99999));
        row["matchKickoffTime"] = time_text(m, on_grid(client_ms(when)), false, ZoneStyle::MayOffset);
        row["homeTeamName"] = h.name;
        row["homeTeamNameI18n"] = opt_text(h.name_i18n);
        row["awayTeamName"] = a.name;
        row["awayTeamNameI18n"] = opt_text(a.name_i18n);
        if (rng.chance(0.06)) { // an abandoned meeting without a result
            row["homeScore"] = nullptr;
            row["awayScore"] = nullptr;
            // The winner still reads DRAW, so the null scores are the only sign that there was no
            // result.
            row["winner"] = "DRAW";
        } else {
            int hs = rng.range(0, 3) + (rng.chance(0.2) ? 1 : 0);
            int as = rng.range(0, 2) + (rng.chance(0.15) ? 1 : 0);
            row["homeScore"] = hs;
            row["awayScore"] = as;
            row["winner"] = hs > as ? "HOME" : (hs < as ? "AWAY" : "DRAW");
        }
        // Tells whether this match's home side was also at home in that meeting; without it a
        // reader would have to compare names.
        row["referenceTeamIsHome"] = same_way;
        drop_fields(row, m.overrides);
        rows.push_back(std::move(row));
        when -= rng.range(90, 400) * kDay;
    }
    return rows;
}

Json World::recent_form(Match const& m) const
{
    // Builds one side's list, newest first. The generator is keyed by team and side, not by match,
    // so a team draws the same opponents and scores for each of its home matches, with dates
    // counted back from that match's kick-off.
    auto side = [&](size_t team_index, uint64_t salt) {
        auto const& teams = m_teams[m.league];
        Rng rng(hash_of({ m_seed, static_cast<uint64_t>(teams[team_index].id), salt }));
        Json list = Json::array();
        int64_t when = m.kickoff_ms - rng.range(3, 8) * kDay;
        for (int i = 0; i < (m.overrides.empty_lists ? 0 : 10); ++i) {
            // Steps 1 to size - 1 places round the league, so a team never meets itself: index 18
            // of 20 with remainder 5 gives 24 % 20 = 4. The league needs at least two teams, or
            // the inner modulus is zero.
            size_t other = (team_index + 1 + rng.next() % (teams.size() - 1)) % teams.size();
            bool at_home = rng.chance(0.5);
            auto const& h = teams[at_home ? team_index : other];
            auto const& a = teams[at_home ? other : team_index];
            Json row;
            row["id"] = std::to_string(800000 + rng.next() % 99999);
            row["kickoffTime"] = time_text(m, on_grid(client_ms(when)), false, ZoneStyle::MayOffset);
            row["homeTeamId"] = h.id;
            row["homeTeamName"] = h.name;
            row["homeTeamNameI18n"] = opt_text(h.name_i18n);
            row["awayTeamId"] = a.id;
            row["awayTeamName"] = a.name;
            row["awayTeamNameI18n"] = opt_text(a.name_i18n);
            row["leagueName"] = m_leagues[m.league].name;
            if (rng.chance(0.05)) {
                row["score"] = nullptr;
            } else {
                int hs = rng.range(0, 3);
                int as = rng.range(0, 2);
                // Integer halves keep the half-time score from exceeding the final one: 3-1 gives
                // 1-0. Like firstHalf, the score travels as JSON text.
                Json score { { "fulltime", pair_json(hs, as) }, { "halftime", pair_json(hs / 2, as / 2) } };
                row["score"] = score.dump();
            }
            drop_fields(row, m.overrides);
            list.push_back(std::move(row));
            when -= rng.range(3, 10) * kDay;
        }
        return list;
    };
    // Fields are dropped row by row before this point, so the outer home and away keys that the
    // hook relies on are intact.
    return quant_recent_form(
        quant_case(m_seed, m.id), Json { { "home", side(m.home, 0xf01) }, { "away", side(m.away, 0xf02) } });
}

Json World::goal_timing(Match const& m) const
{
    static constexpr char const* kSegments[] = { "0-15", "16-30", "31-45", "46-60", "61-75", "76-90" };
    auto side = [&](Team const& team) {
        Rng rng(hash_of({ m_seed, static_cast<uint64_t>(team.id), 0x6071 }));
        double scored[6];
        double conceded[6];
        double st = 0;
        double ct = 0;
        for (int i = 0; i < 6; ++i) {
            // The weight grows with the segment, so later segments tend to take a larger part, as
            // goals do in real matches.
            scored[i] = 0.5 + rng.uniform() + i * 0.08;
            conceded[i] = 0.5 + rng.uniform() + i * 0.06;
            // The sums turn weights into percentages. Each is rounded by itself, so six of them
            // may add up to slightly more or less than 100.
            st += scored[i];
            ct += conceded[i];
        }
        Json list = Json::array();
        for (int i = 0; i < 6; ++i)
            list.push_back(Json { { "seg", kSegments[i] }, { "scoredPct", round1(scored[i] / st * 100) },
                { "concededPct", round1(conceded[i] / ct * 100) } });
        return list;
    };
    return Json { { "home", side(home_team(m)) }, { "away", side(away_team(m)) }, { "window", 30 } };
}

Json World::lineups(Match const& m, int64_t now) const
{
    static constexpr char const* kFormations[] = { "4-4-2", "4-3-3", "4-2-3-1", "3-5-2", "3-4-3", "5-3-2" };
    // From one hour before kick-off. Until then the formation is null and the players are empty,
    // but the coach is already named.
    bool published = now >= m.kickoff_ms - 60 * kMinute;
    auto side = [&](Team const& team) {
        Rng rng(hash_of({ m_seed, static_cast<uint64_t>(team.id), 0x11e }));
        // Drawn even while unpublished, so the generator stays in step and the coach's name does
        // not change when the line-up appears.
        std::string formation = rng.pick(kFormations);
        Json j;
        j["teamName"] = team.name_i18n && !team.name_i18n->empty() ? *team.name_i18n : team.name;
        j["formation"] = published ? Json(formation) : Json(nullptr);
        j["coach"] = std::string(names::kGivenNames[rng.next() % names::kGivenNameCount]) + " "
            + names::kSurnames[rng.next() % names::kSurnameCount];
        Json players = Json::array();
        if (published && !m.overrides.empty_lists) {
            // Defenders first, forwards last, everything between is midfield.
            std::vector<int> lines;
            for (char c : formation)
                if (c >= '0' && c <= '9')
                    lines.push_back(c - '0');
            // The first number is the defence and the last the attack; all between are added up.
            // 4-2-3-1 gives 4, 5 and 1, which with the goalkeeper makes eleven.
            int midfield = 0;
            for (size_t i = 1; i + 1 < lines.size(); ++i)
                midfield += lines[i];
            std::vector<std::pair<char const*, int>> groups { { "G", 1 }, { "D", lines.front() },
                { "M", midfield }, { "F", lines.back() } };
            // Counts the players placed. Its only use is to give shirt 1 to the goalkeeper, who
            // comes first; the others draw theirs.
            int number = 1;
            for (auto const& [pos, count] : groups) {
                for (int i = 0; i < count; ++i) {
                    players.push_back(Json { { "name",
                                                 std::string(names::kGivenNames[rng.next() % names::kGivenNameCount])
                                                     + " " + names::kSurnames[rng.next() % names::kSurnameCount] },
                        { "number", number == 1 ? 1 : rng.range(2, 40) }, { "pos", pos } });
                    ++number;
                }
            }
        }
        // Some providers' line-ups miss a shirt number or a position, or every position.
        double gaps = unit(hash_of({ m_seed, text_hash(m.id), static_cast<uint64_t>(team.id), 0x11f }));
        if (!players.empty()) {
            // The roll that picks the gap also picks the player: 0.137 gives 137 % 11 = 5, so the
            // sixth player loses the shirt number. An empty list is excluded above, as the modulus
            // would be zero.
            size_t who = static_cast<size_t>(gaps * 1000) % players.size();
            if (gaps < 0.15)
                players[who].erase("number");
            else if (gaps < 0.25)
                players[who].erase("pos");
            else if (gaps < 0.3)
                for (auto& player : players)
                    player.erase("pos");
        }
        j["startXI"] = std::move(players);
        // Applies to the side's own keys, not to those of the single players.
        drop_fields(j, m.overrides);
        return j;
    };
    return Json { { "home", side(home_team(m)) }, { "away", side(away_team(m)) } };
}

Json World::intel_brief(Match const& m, int64_t now) const
{
    // Keyed by match, so the brief keeps its wording between requests.
    Rng rng(hash_of({ m_seed, text_hash(m.id), 0x1b7e }));
    auto name = [](Team const& t) { return t.name_i18n && !t.name_i18n->empty() ? *t.name_i18n : t.name; };
    auto home = name(home_team(m));
    auto away = name(away_team(m));
    Json items = Json::array();
    // Some matches have no brief at all.
    if (m.overrides.empty_lists || match_roll(m_seed, m.id, 0x1b7f) < 0.12)
        return items;
    auto add = [&](char const* kind, std::string text) {
        items.push_back(Json { { "kind", kind }, { "text", std::move(text) } });
    };
    add("FORM", home + " 近 6 场 " + std::to_string(rng.range(1, 5)) + " 胜，主场进攻效率稳定。");
    // All items draw in turn from one generator, so a draw added or removed here can change the
    // ones after it.
    if (rng.chance(0.7))
        add("STANDING", away + " 目前联赛排名第 " + std::to_string(rng.range(1, 18)) + "，与对手分差不大。");
    if (rng.chance(0.6))
        add("INJURY", home + " 一名主力中卫因伤缺阵，替补人选经验不足。");
    if (rng.chance(0.5))
        add("ODDS", "亚盘初盘开出主让半球，临场水位有所下调。");
    if (rng.chance(0.5))
        add("H2H", "两队近 5 次交锋 " + home + " 保持不败。");
    // The one item that depends on the clock, with the same one-hour limit as lineups(). It draws
    // nothing, so its appearance leaves the other items unchanged.
    if (now >= m.kickoff_ms - 60 * kMinute)
        add("LINEUP", "首发名单已公布，" + away + " 轮换两名中场。");
    if (rng.chance(0.3))
        add("NEWS", away + " 主帅赛前表示将以防守反击为主。");
    if (rng.chance(0.2))
        add("WEATHER", "比赛日有小雨，场地偏湿滑。");
    drop_fields_each(items, m.overrides);
    return items;
}

}
