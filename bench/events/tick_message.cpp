/*
 * Builds a synthetic emit message by drawing the variable match data from one pseudo-random
 * sequence and serialising the result. The price and score helpers advance the same generator as
 * the main loop, so adding, removing or reordering a draw changes everything generated after it.
 * Draws inside braced lists run left to right by language rule, which keeps their order fixed.
 */
#include "tick_message.h"

#include "command.h"

#include <array>
#include <cstdint>
#include <utility>

namespace talvorin::bench {

namespace {

constexpr std::array<std::pair<char const*, char const*>, 12> kTeams { {
    { "Wendorf Olympic", "文多夫奥林匹克" },
    { "Queensbury Town", "昆斯伯里镇" },
    { "Isvik Sporting", "伊斯维克体育" },
    { "Oakfield Dynamo", "奥克菲尔德迪纳摩" },
    { "Redcliff Rovers", "雷德克里夫流浪者" },
    { "Montreva United", "蒙特雷瓦联" },
    { "Lakemont City", "莱克蒙特城" },
    { "Granzia Athletic", "格兰齐亚竞技" },
    { "Ostrava Nova FC", "新俄斯特足球俱乐部" },
    { "Harlow Wanderers", "哈洛漫游者" },
    { "Tarvisa Real", "塔尔维萨皇家" },
    { "Eastvale Albion", "伊斯特维尔阿尔比恩" },
} };

// A small deterministic generator: the same tick on every run.
struct Lcg {
    std::uint64_t state { 0x9e3779b97f4a7c15u };
    unsigned next(unsigned bound)
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The low bits of a generator that wraps at 64 bits repeat in short cycles, so they are
        // dropped; the 31 bits left fit an unsigned. The bound must not be zero.
        return static_cast<unsigned>((state >> 33) % bound);
    }
};

std::string price(Lcg& random)
{
    unsigned cents = 150 + random.next(120);
    // Separate digits keep inner zeros: 207 cents gives "2.07".
    return std::to_string(cents / 100) + "." + std::to_string(cents / 10 % 10) + std::to_string(cents % 10);
}

Json score_text(Lcg& random)
{
    Json side = { { "home", random.next(4) }, { "away", random.next(4) } };
    Json score = side;
    score["fulltime"] = side;
    score["halftime"] = { { "home", 0 }, { "away", 0 } };
    // Returned as text, so the outer dump escapes it as a string rather than nesting an object.
    return score.dump();
}

}

std::string tick_message(std::size_t matches, std::string const& token)
{
    Lcg random;
    Json records = Json::array();
    Json odds = Json::object();
    for (std::size_t i = 0; i < matches; ++i) {
        auto const& home = kTeams[random.next(kTeams.size())];
        auto const& away = kTeams[random.next(kTeams.size())];
        std::string id = std::to_string(1'200'000 + i);
        bool second_half = random.next(2) == 1;
        records.push_back({ { "id", id }, { "homeTeamName", home.first }, { "awayTeamName", away.first },
            { "homeTeamNameI18n", home.second }, { "awayTeamNameI18n", away.second }, { "status", "IN_PLAY" },
            { "statusShort", second_half ? "2H" : "1H" }, { "elapsed", (second_half ? 46 : 1) + random.next(45) },
            { "score", score_text(random) }, { "kickoffTime", "2027-01-03T11:06:00" } });
        if (i % 4 == 0) {
            // Quarter steps from 0 to 2.75 are exact in binary, so labels stay short: a draw of 2
            // gives "+0.5" here and "2.5" for the total.
            double line = 0.25 * random.next(12);
            odds[id] = { { "ah",
                             { { "homeOdd", price(random) }, { "awayOdd", price(random) }, { "line", line },
                                 { "homeLets", false }, { "label", "+" + Json(line).dump() } } },
                { "ou",
                    { { "overOdd", price(random) }, { "underOdd", price(random) }, { "line", 2 + line },
                        { "label", Json(2 + line).dump() } } },
                { "at", 1'798'981'090'337 + i } };
        }
    }
    Json args = { { "event", "live://tick" },
        { "payload", { { "matches", std::move(records) }, { "odds", std::move(odds) }, { "ts", 1'798'981'091'000 } } } };
    // The token is inserted verbatim, so it must need no JSON escaping.
    return R"({"token":")" + token + R"(","cmd":"event.emit","args":)" + args.dump() + "}";
}

}
