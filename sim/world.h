#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http.h"
#include "rng.h"

namespace sim {

struct League {
    std::string name;
    std::optional<std::string> name_i18n; // null or "" for some, to exercise the fallbacks
    bool lottery = false;
};

struct Team {
    int64_t id = 0;
    std::string name;
    std::optional<std::string> name_i18n;
};

struct MatchEvent {
    std::string id;
    std::string type;
    int64_t at_ms = 0; // offset from kick-off, in simulated time
    bool home = true;
    std::string player;
};

enum class Special { None, KickoffUnconfirmed, ResultUnconfirmed };
enum class Phase { NotStarted, FirstHalf, HalfTime, SecondHalf, Finished };

// What the test controls have done to one match.
struct Overrides {
    std::optional<std::string> status; // a forced long status, any text; nullopt: none
    std::optional<std::string> status_short;
    std::optional<std::string> status_reason;
    std::optional<std::pair<int, int>> score; // an explicit score correction
    std::vector<std::pair<int64_t, double>> odds_moves; // (sim time, shift of the home side's probability)
    // Malformed data for robustness tests.
    std::optional<std::string> raw_score;
    std::optional<std::string> raw_odds;
    std::vector<std::string> drop_fields; // left out of the match and of its per-match records
    bool empty_lists = false; // per-match lists (events, h2h, form, line-ups, intelligence) come back empty
    // Prices stop at this simulated time (a stale feed); nullopt: live.
    std::optional<int64_t> odds_frozen_at;
};

struct Match {
    std::string id;
    size_t league = 0;
    size_t home = 0; // index into the league's teams
    size_t away = 0;
    int64_t kickoff_ms = 0; // scheduled, on the five-minute grid
    int64_t start_ms = 0; // the actual whistle, a little later: matches do not all tick together
    double lam_home = 1.4; // expected goals over 90 minutes
    double lam_away = 1.1;
    int added_first = 2;
    int added_second = 4;
    Special special = Special::None;
    std::string jingcai;
    std::optional<int> beidan;
    std::vector<size_t> bookmakers; // indices into kBookmakers
    bool over_under_name = false; // names its goal-line market "Over/Under"
    int ht_record = 1; // 1: half-time prices kept; 0: none, "paused_passed"; 2: none, "no_paused_record"
    int stale_from_minute = -1; // odds stop moving from this minute of play on
    std::vector<MatchEvent> events; // in time order
    Overrides overrides;
};

struct MatchState {
    Phase phase = Phase::NotStarted;
    std::string status;
    std::optional<std::string> status_short;
    std::optional<std::string> status_reason;
    std::optional<int> elapsed;
    bool has_score = false;
    int home = 0;
    int away = 0;
    std::optional<std::pair<int, int>> halftime;
    int64_t offset_ms = 0; // simulated time since kick-off
};

// One pushed message for the live feed: which match, and the frame's text.
struct FeedUpdate {
    std::string match_id;
    std::string text;
};

extern char const* const kBookmakers[];
extern size_t const kBookmakerCount;

class World {
public:
    World(uint64_t seed, int match_count, int64_t start_ms);

    std::vector<Match> const& matches() const { return m_matches; }
    Match* find(std::string const& id);
    Match const* find(std::string const& id) const;
    League const& league(Match const& m) const { return m_leagues[m.league]; }
    Team const& home_team(Match const& m) const { return m_teams[m.league][m.home]; }
    Team const& away_team(Match const& m) const { return m_teams[m.league][m.away]; }
    uint64_t seed() const { return m_seed; }

    MatchState state(Match const& m, int64_t now) const;
    // Live matches answer status IN_PLAY (half-time included), unconfirmed
    // kick-offs NS, unconfirmed results FINISHED.
    std::string list_bucket(Match const& m, int64_t now) const;

    Json match_json(Match const& m, int64_t now) const;
    Json score_json(MatchState const& s) const;
    // The list resource {records, total}; empty status means every match.
    Json list(std::string const& status, int page_size, int page_num, int64_t now) const;

    // Per-match resources (odds.cpp).
    Json odds(Match const& m, int64_t now, bool all_markets, bool all_bookmakers) const;
    Json opening_snapshot(Match const& m, int64_t now) const;
    Json ht_snapshot(Match const& m, int64_t now) const;
    Json odds_history(Match const& m, int64_t now, int limit, bool main_only) const;

    // Per-match resources (resources.cpp).
    Json events(Match const& m, int64_t now) const;
    Json live_stats(Match const& m, int64_t now, bool full) const;
    Json h2h(Match const& m) const;
    Json recent_form(Match const& m) const;
    Json goal_timing(Match const& m) const;
    Json lineups(Match const& m, int64_t now) const;
    Json intel_brief(Match const& m, int64_t now) const;

    // Feed pushes for everything that changed since the previous call.
    std::vector<FeedUpdate> advance(int64_t now);
    std::vector<FeedUpdate> snapshot_updates(Match const& m, int64_t now) const;
    // One step of the feed flood (flood.cpp): churn 0 repeats the current live
    // state; churn n > 0 is the n-th frame pair (live, odds) of a match whose
    // every field changes from one frame to the next.
    std::vector<FeedUpdate> flood_updates(Match const& m, int64_t now, uint64_t churn) const;

    // Controls. Each returns false when the match is in no state to take it.
    bool force_goal(Match& m, bool home, int64_t now);
    void force_status(Match& m, std::optional<std::string> status, std::optional<std::string> status_short,
        std::optional<std::string> reason);
    void correct_score(Match& m, std::optional<std::pair<int, int>> score);
    void move_odds(Match& m, double shift, int64_t when);
    void mark_dirty(Match const& m);
    // Holds the match's prices as they were `minutes` ago, or lets them move again.
    void freeze_odds(Match& m, std::optional<int64_t> minutes, int64_t now);

    // Time texts go out on the client's timeline: simulated time runs ahead
    // of the wall clock (speed, clock/advance), and a capture must never lie
    // in the client's future. Every time text goes through `client_ms` (kick-offs,
    // captures and past meetings alike), so the texts compare with each other
    // and with the client's clock. The app sets the current distance before use.
    void set_client_offset(int64_t sim_minus_real_ms) { m_client_offset = sim_minus_real_ms; }
    int64_t client_ms(int64_t sim_ms) const { return sim_ms - m_client_offset; }
    std::string capture_text(int64_t sim_ms) const { return iso_micros_naive(client_ms(sim_ms)); }
    // Matches whose feed frames carry score and prices as JSON text.
    bool text_form(Match const& m) const;

    // Timeline helpers shared by the resource builders.
    static int64_t first_half_end(Match const& m) { return (45LL + m.added_first) * 60000; }
    static int64_t second_half_start(Match const& m) { return first_half_end(m) + 15LL * 60000; }
    static int64_t full_time(Match const& m) { return second_half_start(m) + (45LL + m.added_second) * 60000; }
    static std::pair<int, int> minute_of(Match const& m, int64_t offset_ms); // (minute, added-time minutes)

    struct Quote {
        std::string market;
        size_t bookmaker = 0;
        Json items;
        std::optional<double> line;
        int64_t captured_ms = 0;
    };
    std::vector<std::string> market_names(Match const& m, bool all_markets) const;
    std::optional<Quote> quote(Match const& m, size_t bookmaker, std::string const& market, int64_t t) const;
    std::string goal_line_market(Match const& m) const { return m.over_under_name ? "Over/Under" : "Goal Line"; }
    // Some matches carry their main goal line under both names.
    bool quotes_both_goal_lines(Match const& m) const;
    // A time text of a per-match resource. Most matches write UTC without a zone,
    // some with "Z"; where `offset` is allowed, some with "+08:00" (local time).
    enum class ZoneStyle { NoOffset, MayOffset };
    std::string time_text(Match const& m, int64_t epoch_ms, bool micros, ZoneStyle style) const;

private:
    struct Pushed {
        std::string status;
        std::optional<int> elapsed;
        int home = -1;
        int away = -1;
        int64_t bucket = -1;
        bool dirty = false;
        int64_t odds_moves_seen = 0;
    };
    void generate(int match_count);
    void play(Match& m, Rng& rng) const;
    Json odds_row(Match const& m, Quote const& q, std::optional<std::string> ht_source) const;
    std::string odds_text(Match const& m, Json const& items) const;
    int64_t bucket_of(Match const& m, int64_t t) const;
    int64_t bucket_time(Match const& m, int64_t bucket) const;
    bool changes_at(Match const& m, size_t bookmaker, std::string const& market, int64_t bucket) const;
    Json live_update(Match const& m, MatchState const& s, int64_t now) const;
    Json odds_update(Match const& m, Quote const& q) const;

    uint64_t m_seed;
    int64_t m_start;
    std::vector<League> m_leagues;
    std::vector<std::vector<Team>> m_teams;
    std::vector<Match> m_matches;
    std::unordered_map<std::string, size_t> m_index;
    std::vector<Pushed> m_pushed;
    int64_t m_client_offset = 0;
};

}
