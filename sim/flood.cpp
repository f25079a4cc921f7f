// Frames of the feed flood (the `feed/flood` control): repeats of a live
// match's current state, and for the churned match a state in which every
// field differs from the frame before, with prices that move every frame.
#include <cstdio>

#include "world.h"

namespace sim {

namespace {

std::string two_places(double v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

}

std::vector<FeedUpdate> World::flood_updates(Match const& m, int64_t now, uint64_t churn) const
{
    auto s = state(m, now);
    if (churn == 0)
        return { { m.id, live_update(m, s, now).dump() } };
    bool odd = churn % 2 == 1;
    s.status = odd ? "IN_PLAY" : "PAUSED";
    s.status_short = std::string(odd ? "2H" : "HT");
    s.elapsed = static_cast<int>(1 + churn % 90);
    s.has_score = true;
    // Consecutive frames differ in both counts (7 and 5 have no common step).
    s.home = static_cast<int>(churn % 7);
    s.away = static_cast<int>((churn + 3) % 5);
    Quote q;
    q.market = "Asian Handicap";
    q.bookmaker = m.bookmakers.empty() ? 0 : m.bookmakers.front();
    double line = odd ? -0.5 : -0.25;
    std::string home_value = odd ? "Home -0.5" : "Home -0.25";
    std::string away_value = odd ? "Away +0.5" : "Away +0.25";
    q.items = Json::array({ Json { { "value", home_value }, { "odd", two_places(1.5 + static_cast<double>(churn % 50) / 100) } },
        Json { { "value", away_value }, { "odd", two_places(2.5 - static_cast<double>(churn % 50) / 100) } } });
    q.line = line;
    q.captured_ms = now;
    return { { m.id, live_update(m, s, now).dump() }, { m.id, odds_update(m, q).dump() } };
}

}
