// The catalogue of analysts' analyses: built from the seed for every match,
// listed and shown to each user with that user's access.
#include "commerce.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace sim {

namespace {

// Fills the catalogue once, in the Commerce constructor, from the fixed tables below and a
// generator seeded for each match, and later reads it to answer list and detail. Both handlers
// pick entries out of m_predictions and pass them to prediction_json, which withholds the content
// from a user who has not unlocked it. Whether an analysis is still for sale is worked out per
// request from the simulated time and the stored sold_out flag. Predictions refer to table rows by
// index (author, verdict), so the order and length of those tables are part of the data.
struct Tag {
    char const* label;
    char const* code;
    char const* scope;
    int confidence; // -1: not given
};

struct Author {
    char const* avatar; // a colour for a drawn portrait, an image address, or nullptr: none
    char const* id;
    char const* nickname;
    char const* cert;
    int win_rate_bps; // -1: not given
    std::vector<Tag> tags;
    int settled, won, streak;
    char const* highlight_kind;
    char const* highlight_league;
};

// The platform's own analyst first: the viewer names it by its id.
Author const kAuthors[] = {
    { "#38bdf8", "7000000000000000901", "官方分析", "PLATFORM", 6120,
        { { "让球专精", "HANDICAP_PRO", "PREDICTION_TYPE", 90 }, { "稳健", "STEADY", "PLAYSTYLE", 70 } }, 40, 25, 3,
        "ALL", "" },
    { "#f87171", "7000000000000001203", "老李看球", "GOLD", 6549,
        { { "英超专家", "EPL", "LOCALE", 88 }, { "冷门", "UPSET", "PLAYSTYLE", 40 }, { "近期火热", "HOT", "PERFORMANCE", 75 },
            { "", "ACTIVE_DAILY", "ACTIVITY", 60 }, { "大小球", "TOTALS", "PREDICTION_TYPE", 80 } },
        20, 13, 1, "LEAGUE", "英超" },
    { nullptr, "7000000000000001377", "", "NONE", 5810, { { "角球", "CORNERS", "PREDICTION_TYPE", -1 } }, 12, 7, 4, "ALL", "" },
    { nullptr, "7000000000000001456", "数据流", "", -1, { { "  ", "", "UNKNOWN_SCOPE", 90 } }, 0, 0, 0, "ALL", "" },
    { "https://img.talvorin.example/avatars/1588.png", "7000000000000001588", "北看台", "SILVER", 7033,
        { { "亚洲联赛", "ASIA", "LOCALE", 66 }, { "连红", "STREAK", "PERFORMANCE", 91 } }, 30, 21, 6, "LEAGUE",
        "日职联" },
    { nullptr, "7000000000000001602", "Moneyline Max", "NONE", 4980, {}, 9, 4, 0, "ALL", "" },
};
// Divides the random draw that picks an author, so adding or removing a row changes who wrote
// which analysis for the same seed.
constexpr size_t kAuthorCount = sizeof kAuthors / sizeof kAuthors[0];

struct Pick {
    char const* type;
    char const* selection;
};
Pick const kPicks[] = {
    { "WIN_DRAW_WIN", "主胜" },
    { "ASIAN_HANDICAP", "主队 -0.5" },
    { "OVER_UNDER", "大 2.5" },
    { "CORNERS", "角球大 9.5" },
    { "BTTS", "双方进球：是" },
    { "HALF_RESULT", "半场平局" },
    { "CARD", "红黄牌 小 4.5" },
    { "asian_handicap_corner", "角球让 -1.5" },
    { "", "客队不败" },
};

// Indexed by Prediction::verdict, drawn from 0 to 5, so the table must keep at least six entries.
// WON fills two of them.
char const* const kOutcomes[] = { "WON", "LOST", "VOID", "HALF_WON", "HALF_LOST", "WON" };

// A small round portrait as an SVG data address: the viewer's content policy
// admits data: images, so avatars show without naming any image host.
std::string avatar_address(char const* colour)
{
    if (!colour)
        return {};
    // An image on the service's own host, as the real service sends: the
    // viewer's content policy admits no image host, so it shows the letter.
    if (std::string_view(colour).starts_with("https://"))
        return colour;
    std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64'><circle cx='32' cy='32' r='32' fill='")
        + colour
        + "'/><circle cx='32' cy='25' r='11' fill='#0f172a'/><path d='M12 56a20 17 0 0 1 40 0z' fill='#0f172a'/></svg>";
    static char const kHex[] = "0123456789ABCDEF";
    std::string out = "data:image/svg+xml,";
    // Percent-encodes each byte outside the short allowed set: '#' is 0x23, so its high half gives
    // 2 and its low half 3, written as %23. The byte must be unsigned, because a negative value
    // would be invalid for isalnum and would index kHex out of bounds.
    for (unsigned char c : svg) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '=' || c == ':')
            out += static_cast<char>(c);
        else
            out += { '%', kHex[c >> 4], kHex[c & 15] };
    }
    return out;
}

uint64_t text_hash(std::string const& text) { return std::hash<std::string> {}(text); }

}

// Each match gets its own generator, so its analyses don't depend on the matches before it. Within
// a match the draws form one sequence: adding, removing or reordering one changes what is drawn
// after it, for that analysis and the later ones of the match.
Commerce::Commerce(World const& world, uint64_t seed, std::string pay_base, int64_t auto_pay_ms)
    : m_world(world)
    , m_seed(seed)
    , m_pay_base(std::move(pay_base))
    , m_auto_pay_ms(auto_pay_ms)
{
    static constexpr int64_t kPrices[] = { 0, 500, 990, 1990, 2990, 990 };
    for (auto const& m : world.matches()) {
        Rng rng(hash_of({ seed, text_hash(m.id), 0xa11 }));
        int count = rng.range(0, 5);
        for (int k = 0; k < count; ++k) {
            Prediction p;
            // Starting at 10 keeps the suffix at two digits: the first analysis of match M is M10,
            // the next M11.
            p.id = m.id + std::to_string(10 + k);
            p.match_id = m.id;
            p.author = rng.next() % kAuthorCount;
            auto const& pick = rng.pick(kPicks);
            p.type = pick.type;
            p.selection = pick.selection;
            // The numeric line repeats the figure in the selection text of kPicks, so the two must
            // change together. Other types carry none, even where their text has a number.
            if (p.type == "ASIAN_HANDICAP")
                p.line = -0.5;
            else if (p.type == "OVER_UNDER")
                p.line = 2.5;
            p.price_cents = rng.pick(kPrices);
            // Drawn after a price was picked, so a lost price uses up the same draws as a known
            // one. Null differs from 0, which is a free analysis.
            if (rng.chance(0.06))
                p.price_cents = std::nullopt;
            p.sold_count = rng.range(0, 400);
            p.sold_out = rng.chance(0.08);
            // The second draw happens only for an analysis that isn't sold out. With 120 sold the
            // stock becomes 121, so a single further sale reaches it.
            if (!p.sold_out && rng.chance(0.1))
                p.stock = p.sold_count + 1;
            p.omit_access_state = kAuthors[p.author].win_rate_bps < 0;
            p.published_ms = m.kickoff_ms - rng.range(30, 48 * 60) * kMinute;
            p.verdict = rng.range(0, 5);
            p.reason = "【基本面】两队近期状态分化明显，主队主场拿分能力稳定。\n"
                       "【盘口】初盘与临场水位变化指向"
                + p.selection
                + "。\n"
                  "【结论】本场倾向 "
                + p.selection + "，仅供参考。";
            if (rng.chance(0.05))
                p.reason.clear();
            // Done before push_back, while size() is still the position the new element will get,
            // and before the move takes p's contents.
            m_prediction_index[p.id] = m_predictions.size();
            m_predictions.push_back(std::move(p));
        }
    }
}

// Returns a pointer into m_predictions, or null for an unknown id. Growing that vector could
// invalidate the pointer, whereas the positions kept in the index would still hold.
Commerce::Prediction* Commerce::find(std::string const& id)
{
    auto it = m_prediction_index.find(id);
    return it == m_prediction_index.end() ? nullptr : &m_predictions[it->second];
}

// A match the world can't find counts as closed. The price plays no part, so an analysis whose
// price is lost still passes.
bool Commerce::on_sale(Prediction const& p, int64_t sim_now) const
{
    auto const* m = m_world.find(p.match_id);
    return m && m_world.state(*m, sim_now).phase == Phase::NotStarted && !p.sold_out;
}

Json Commerce::prediction_json(Prediction const& p, UserState const& u, int64_t sim_now) const
{
    auto const& a = kAuthors[p.author];
    auto const* m = m_world.find(p.match_id);
    bool unlocked = u.unlocked.count(p.id) > 0;
    bool closed = !m || m_world.state(*m, sim_now).phase != Phase::NotStarted;
    Json j;
    j["id"] = p.id;
    j["matchId"] = p.match_id;
    j["authorId"] = a.id;
    j["authorNickname"] = a.nickname;
    j["authorAvatar"] = avatar_address(a.avatar);
    j["certLevel"] = a.cert;
    if (a.win_rate_bps >= 0)
        j["authorWinRateBps"] = a.win_rate_bps;
    Json tags = Json::array();
    for (auto const& t : a.tags) {
        Json tag { { "tagLabel", t.label }, { "tagCode", t.code }, { "scope", t.scope } };
        if (t.confidence >= 0)
            tag["confidence"] = t.confidence;
        tags.push_back(std::move(tag));
    }
    j["authorTags"] = std::move(tags);
    j["authorHighlight"] = Json { { "settled", a.settled }, { "won", a.won }, { "kind", a.highlight_kind },
        { "leagueName", a.highlight_league }, { "streak", a.streak } };
    j["type"] = p.type;
    if (m) {
        auto const& league = m_world.league(*m);
        auto const& home = m_world.home_team(*m);
        auto const& away = m_world.away_team(*m);
        auto opt = [](std::optional<std::string> const& v) { return v ? Json(*v) : Json(nullptr); };
        j["homeTeamName"] = home.name;
        j["homeTeamNameI18n"] = opt(home.name_i18n);
        j["awayTeamName"] = away.name;
        j["awayTeamNameI18n"] = opt(away.name_i18n);
        j["leagueName"] = league.name;
        j["leagueNameI18n"] = opt(league.name_i18n);
    }
    // Unlocked wins over the rest: a buyer still gets UNLOCKED after kickoff. An analysis sold out
    // before kickoff reads SALES_CLOSED here while salesClosed below stays false, since that one
    // follows the match alone.
    if (!p.omit_access_state)
        j["accessState"] = unlocked ? "UNLOCKED" : ((closed || p.sold_out) ? "SALES_CLOSED" : "LOCKED");
    j["canViewFullContent"] = unlocked;
    j["answerLocked"] = !unlocked;
    j["salesClosed"] = closed;
    j["soldOut"] = p.sold_out;
    j["priceCents"] = p.price_cents ? Json(*p.price_cents) : Json(nullptr);
    j["soldCount"] = p.sold_count;
    j["publishedAt"] = iso_naive(m_world.client_ms(p.published_ms));
    // Both branches write the same keys, so a locked analysis shows null instead of a missing
    // field, and its text stays out of the reply. Even after unlocking, the outcome is null until
    // the match is finished.
    if (unlocked) {
        j["selectionLabel"] = p.selection;
        j["handicapLine"] = p.line ? Json(*p.line) : Json(nullptr);
        j["reason"] = p.reason;
        bool finished = m && m_world.state(*m, sim_now).phase == Phase::Finished;
        j["outcome"] = finished ? Json(kOutcomes[p.verdict]) : Json(nullptr);
    } else {
        j["selectionLabel"] = nullptr;
        j["handicapLine"] = nullptr;
        j["reason"] = nullptr;
        j["outcome"] = nullptr;
    }
    return j;
}

HttpResponse Commerce::list(std::string const& name, std::map<std::string, std::string> const& query, int64_t sim_now)
{
    auto get = [&](char const* key) -> std::optional<std::string> {
        auto it = query.find(key);
        return it == query.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    int64_t page_num = 1;
    int64_t page_size = 20;
    if (auto v = get("pageNum")) {
        auto n = parse_int(*v);
        if (!n || *n < 1)
            return bad_request("pageNum");
        page_num = *n;
    }
    if (auto v = get("pageSize")) {
        auto n = parse_int(*v);
        if (!n || *n < 1 || *n > 100)
            return bad_request("pageSize");
        page_size = *n;
    }
    std::string sort = get("sort").value_or("LATEST");
    if (sort != "LATEST" && sort != "HOT")
        return bad_request("sort");
    bool only_on_sale = get("onlyOnSale").value_or("false") == "true";
    auto match = get("matchId");
    auto& u = user(name);
    std::vector<Prediction const*> hits;
    for (auto const& p : m_predictions) {
        if (match && p.match_id != *match)
            continue;
        if (only_on_sale && !on_sale(p, sim_now))
            continue;
        hits.push_back(&p);
    }
    // Both orders are descending. The sort is stable, so ties keep their catalogue order and pages
    // don't shuffle equal entries between requests.
    std::stable_sort(hits.begin(), hits.end(), [&](auto a, auto b) {
        return sort == "HOT" ? a->sold_count > b->sold_count : a->published_ms > b->published_ms;
    });
    Json records = Json::array();
    // Page 3 of size 20 covers indexes 40 to 59. A page past the end gives empty records, while
    // total still counts everything that passed the filters.
    size_t from = static_cast<size_t>((page_num - 1) * page_size);
    for (size_t i = from; i < hits.size() && i < from + static_cast<size_t>(page_size); ++i)
        records.push_back(prediction_json(*hits[i], u, sim_now));
    return ok(Json { { "records", std::move(records) }, { "total", hits.size() }, { "pageNum", page_num },
        { "pageSize", page_size } });
}

HttpResponse Commerce::missing_prediction() { return fail(404, codes::kNotFound, "分析不存在"); }

HttpResponse Commerce::detail(std::string const& name, std::string const& id, int64_t sim_now)
{
    auto* p = find(id);
    if (!p)
        return missing_prediction();
    return ok(prediction_json(*p, user(name), sim_now));
}

}
