// Every time text the service writes sits on the client's timeline: with a fast
// clock or after clock/advance, in-play prices read as captured after their
// match's kick-off, and nothing but a future kick-off reads as later than now.
#include "app.h"

#include <ctime>
#include <map>
#include <gtest/gtest.h>
#include <sodium.h>

namespace sim {
namespace {

// Runs the app in-process on a hand-set wall clock, moves the simulated clock hours ahead of it,
// and compares the times in the JSON replies with the wall clock. The app reads the time through a
// callback on m_now, so wall time passes only when the test changes that field. The clock has to
// be moved before sign-in and before the first resource is read. The same test body runs once for
// each set of clock settings.
constexpr int64_t kStart = 1797250000000;
constexpr int64_t kMinute = 60000;

// "YYYY-MM-DDTHH:MM:SS[.fraction][Z|±HH:MM]" as epoch ms; nullopt for anything else.
std::optional<int64_t> epoch_of(std::string const& text)
{
    std::tm parts {};
    // Filled by %n with the number of characters read. It is not part of the sscanf result, so six
    // still means that all six numbers were found.
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
            &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed)
        != 6)
        return std::nullopt;
    // A tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm takes the parts as UTC, so the result does not depend on the time zone of the
    // machine.
    int64_t ms = static_cast<int64_t>(timegm(&parts)) * 1000;
    auto rest = text.substr(static_cast<size_t>(consumed));
    if (!rest.empty() && rest[0] == '.') {
        size_t digits = 1;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
            ++digits;
        // Keeps at most three digits and pads with zeros on the right: ".5" becomes "500", that is
        // 500 ms, and ".123456" becomes 123 ms.
        auto fraction = rest.substr(1, std::min<size_t>(digits - 1, 3));
        while (fraction.size() < 3)
            fraction += '0';
        ms += std::stoi(fraction);
        rest = rest.substr(digits);
    }
    // A text without a zone is read as UTC, exactly like one ending in Z.
    if (rest == "Z" || rest.empty())
        return ms;
    int hours = 0;
    int minutes = 0;
    // A zone ahead of UTC is subtracted: 10:00+08:00 is 480 minutes earlier in UTC, 02:00. The
    // length check turns away forms such as +0800, which end as nullopt.
    if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && std::sscanf(rest.c_str() + 1, "%2d:%2d", &hours, &minutes) == 2)
        return ms - (rest[0] == '+' ? 1 : -1) * (hours * 60 + minutes) * kMinute;
    return std::nullopt;
}

// Every (key, text) pair of a resource whose key names a time.
void time_texts(Json const& j, std::vector<std::pair<std::string, std::string>>& out)
{
    if (j.is_object()) {
        for (auto const& [key, value] : j.items()) {
            bool named = key.ends_with("Time") || key.ends_with("At");
            // Text under a matching key is collected. Everything else is searched further, so an
            // object under such a key is still looked into, while a null or a number adds nothing.
            if (named && value.is_string())
                out.emplace_back(key, value.get<std::string>());
            else
                time_texts(value, out);
        }
    } else if (j.is_array()) {
        for (auto const& value : j)
            time_texts(value, out);
    }
}

// One clock setting for the parameterised test; run_ms is multiplied by the speed, advance_minutes
// is not.
struct Timing {
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits or
    // underscores.
    char const* name;
    double speed;
    int64_t run_ms; // wall-clock time that passes
    int64_t advance_minutes; // clock/advance on top
};

class Timeline : public ::testing::TestWithParam<Timing> {
protected:
    void SetUp() override
    {
        // Returns 1 if the library was already initialised, as happens from the second case on in
        // the same process; just a negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        Options options;
        options.controls = true;
        options.matches = 150;
        options.speed = GetParam().speed;
        // The callback captures the fixture and not the value, so later changes to m_now reach the
        // app at once.
        m_app = std::make_unique<App>(options, std::nullopt, [this] { return m_now; });
    }

    // Adds the API prefix, splits off the query and returns the data part of the reply. The code
    // is checked with EXPECT because ASSERT needs a function that returns void.
    Json get(std::string const& target)
    {
        HttpRequest r;
        r.method = "GET";
        auto q = target.find('?');
        r.path = "/api/vuvidere" + target.substr(0, q);
        r.query = q == std::string::npos ? "" : target.substr(q + 1);
        r.authorization = "Bearer " + m_token;
        auto body = Json::parse(m_app->handle(r).body);
        EXPECT_EQ(body["code"], 0) << target;
        return body["data"];
    }

    void sign_in()
    {
        HttpRequest r;
        r.method = "POST";
        r.path = "/api/vuvidere/auth/login";
        r.body = R"({"account":"demo","password":"demo1234"})";
        m_token = Json::parse(m_app->handle(r).body)["data"]["accessToken"];
    }

    int64_t m_now = kStart;
    std::string m_token;
    std::unique_ptr<App> m_app;
};

TEST_P(Timeline, InPlayPricesReadAsCapturedAfterKickOffAndNothingLiesInTheFuture)
{
    auto const& timing = GetParam();
    // Moves the wall clock in one jump, before anything is requested.
    m_now += timing.run_ms;
    if (timing.advance_minutes > 0) {
        HttpRequest r;
        r.method = "POST";
        r.path = "/__control/clock/advance";
        r.body = Json { { "minutes", timing.advance_minutes } }.dump();
        ASSERT_EQ(m_app->handle(r).status, 200);
    }
    // The simulated clock really is far ahead of the wall clock.
    ASSERT_GE(m_app->sim_now() - m_now, 2 * 60 * kMinute);
    // Comes after the clock changes, so the token is issued at the new time instead of being aged
    // by the jump.
    sign_in();

    int live = 0;
    // Each reply in a local: a range over a member of a temporary would dangle.
    auto in_play_list = get("/matches?status=IN_PLAY&pageSize=200");
    for (auto const& match : in_play_list["records"]) {
        if (match["statusShort"] != "1H" && match["statusShort"] != "2H")
            continue;
        ++live;
        std::string id = match["id"];
        auto kickoff = epoch_of(match["kickoffTime"]);
        ASSERT_TRUE(kickoff) << match["kickoffTime"];
        // The minute of play agrees with the kick-off as the client reads it.
        ASSERT_TRUE(match["elapsed"].is_number_integer());
        EXPECT_NEAR(static_cast<double>(m_now - *kickoff) / kMinute, match["elapsed"].get<double>(), 25.0) << id;

        // Quotes taken before kick-off are allowed, so one at or after it is enough, but none may
        // lie later than now.
        int in_play = 0;
        auto odds = get("/matches/" + id + "/odds?scope=all");
        for (auto const& market : odds["markets"])
            for (auto const& row : market["bookmakers"]) {
                auto at = epoch_of(row["capturedAt"]);
                ASSERT_TRUE(at) << row["capturedAt"];
                EXPECT_LE(*at, m_now) << id << " " << row["capturedAt"];
                in_play += *at >= *kickoff ? 1 : 0;
            }
        EXPECT_GT(in_play, 0) << "match " << id << " has no quote captured after its kick-off";

        std::vector<std::pair<std::string, std::string>> texts;
        // Texts from all four resources go into one list, each with its key, because the check
        // below depends on the key.
        for (auto const* resource : { "/odds-history?limit=500", "/statistics", "/h2h", "/recent-form" })
            time_texts(get("/matches/" + id + resource), texts);
        for (auto const& [key, text] : texts) {
            auto at = epoch_of(text);
            ASSERT_TRUE(at) << key << " " << text;
            EXPECT_LE(*at, m_now) << id << " " << key << " " << text;
            if (key != "capturedAt") { // past meetings came before this one
                EXPECT_LT(*at, *kickoff) << id << " " << key << " " << text;
            }
        }
    }
    // Without this the loop could pass by finding no match in play; at least four must have been
    // examined.
    EXPECT_GT(live, 3);

    // Matches not started yet kick off in the client's future, finished ones in its past.
    auto upcoming = get("/matches?status=NS&pageSize=50");
    for (auto const& match : upcoming["records"])
        if (match["status"] == "NS") {
            EXPECT_GT(*epoch_of(match["kickoffTime"]), m_now) << match["id"];
        }
    auto finished = get("/matches?status=FINISHED&pageSize=50");
    // An empty list would let the kick-off checks on these matches pass without comparing
    // anything.
    EXPECT_GT(upcoming["records"].size(), 0u);
    EXPECT_GT(finished["records"].size(), 0u);
    for (auto const& match : finished["records"])
        EXPECT_LT(*epoch_of(match["kickoffTime"]), m_now) << match["id"];

    // An analysis is published before its match kicks off, as the client reads both.
    std::map<std::string, int64_t> kickoffs;
    // Gathers the kick-offs from the three lists already fetched, so analyses can be matched to
    // them by id.
    for (auto const* list : { &in_play_list, &upcoming, &finished })
        for (auto const& match : (*list)["records"])
            kickoffs[match["id"].get<std::string>()] = *epoch_of(match["kickoffTime"]);
    auto on_sale = get("/predictions?pageNum=1&pageSize=100");
    int compared = 0;
    for (auto const& analysis : on_sale["records"]) {
        auto kickoff = kickoffs.find(analysis["matchId"].get<std::string>());
        // The lists are single pages, so an analysis may belong to a match outside them. It is
        // skipped, and the count at the end makes sure some were compared.
        if (kickoff == kickoffs.end())
            continue;
        ++compared;
        auto published = epoch_of(analysis["publishedAt"]);
        ASSERT_TRUE(published) << analysis["publishedAt"];
        EXPECT_LT(*published, kickoff->second) << analysis["id"] << " " << analysis["publishedAt"];
    }
    EXPECT_GT(compared, 0);
}

// If both clocks start level, Speed60 runs 10 * 60 = 600 simulated minutes and ends 590 ahead,
// Advanced ends 150 ahead, and Both reaches 3 * 60 + 90 = 270, which is 267 ahead. Each clears the
// 120 minutes the test asks for; a new setting must do so too.
INSTANTIATE_TEST_SUITE_P(Clocks, Timeline,
    ::testing::Values(Timing { "Speed60", 60.0, 10 * kMinute, 0 }, Timing { "Advanced", 1.0, 0, 150 },
        Timing { "Both", 60.0, 3 * kMinute, 90 }),
    [](auto const& info) { return std::string(info.param.name); });

}
}
