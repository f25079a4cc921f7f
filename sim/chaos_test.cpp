// The chaos mode: what each kind of damage does, that the damage follows from
// the seed alone, and that the service under --chaos damages data while
// sign-in, errors and the controls stay whole.
#include "app.h"
#include "chaos.h"

#include <gtest/gtest.h>
#include <set>
#include <sodium.h>

namespace sim {
namespace {

using Kind = Chaos::Kind;

// Both the simulated world and the clock handed to the service start from this fixed instant, so
// no test here depends on the real time.
constexpr int64_t kStart = 1797250000000;

// Counts levels of lists and objects: a bare value is 0, an empty list 1, and {"value":["x"]} is
// 2.
int depth_of(Json const& j)
{
    int deepest = 0;
    if (j.is_structured())
        for (auto const& item : j)
            deepest = std::max(deepest, depth_of(item));
    return j.is_structured() ? deepest + 1 : 0;
}

// A realistic payload: a page of the simulated day's matches.
Json match_page()
{
    World world(20261214, 60, kStart);
    return world.list("", 20, 1, kStart + 3600000);
}

// The check receives the untouched input beside the damaged output, because some kinds can only be
// judged by comparison, such as a list that must have grown by one.
struct KindCase {
    Kind kind;
    Json input;
    std::function<bool(Json const& in, Json const& out)> holds;
};

class KindOfDamage : public ::testing::TestWithParam<KindCase> { };

TEST_P(KindOfDamage, DoesWhatItSays)
{
    auto const& c = GetParam();
    // Several draws of the same kind: each must hold, whatever the draw.
    for (uint64_t hash = 0; hash < 40; ++hash) {
        // Each draw starts from a fresh copy, so damage does not pile up and the input stays whole
        // for the comparison.
        Json node = c.input;
        // The loop counter seeds the generator inside apply, so the same 40 draws run every time
        // and a failure repeats.
        Chaos::apply(c.kind, node, hash);
        EXPECT_TRUE(c.holds(c.input, node)) << kind_name(c.kind) << ": " << c.input.dump() << " -> " << node.dump().substr(0, 200);
        EXPECT_NO_THROW(Json::parse(node.dump())); // it still travels as JSON
    }
}

// This set repeats the texts in chaos.cpp, which are private to that file. A text added there must
// be added here too, or the check fails once a draw picks it.
bool is_nan_like(Json const& j)
{
    static std::set<std::string> const texts { "NaN", "Infinity", "-Infinity", "undefined", "null", "[object Object]",
        "1e999", "", " ", "--", "0x1F", "true" };
    return j.is_string() && texts.count(j.get<std::string>()) > 0;
}

// The cases call apply directly, without the check for whether a kind fits, so each input must
// suit its kind: a list for NullInList, a non-empty object for MissingField. A number must stop
// being a number, because the library gives integers and floats different types and a type change
// alone would prove little. The sign bit is tested instead of "less than zero" because -0.0 is
// among the negative values. The bound 1e9 is the smallest of the huge numbers.
INSTANTIATE_TEST_SUITE_P(Chaos, KindOfDamage,
    ::testing::Values(
        KindCase { Kind::WrongType, Json("2:1"), [](auto const& in, auto const& out) { return out.type() != in.type(); } },
        KindCase { Kind::WrongType, Json(3), [](auto const& in, auto const& out) { return out.type() != in.type() && !out.is_number(); } },
        KindCase { Kind::WrongType, Json::parse(R"({"home":1,"away":2})"), [](auto const&, auto const& out) { return !out.is_object(); } },
        KindCase { Kind::WrongType, Json::parse(R"([1,2,3])"), [](auto const&, auto const& out) { return !out.is_array(); } },
        KindCase { Kind::Null, Json::parse(R"({"a":1})"), [](auto const&, auto const& out) { return out.is_null(); } },
        KindCase { Kind::NullInList, Json::parse(R"([{"id":1},{"id":2}])"),
            [](auto const& in, auto const& out) {
                // Exactly one element is added, so two in means three out.
                if (!out.is_array() || out.size() != in.size() + 1)
                    return false;
                // Both original elements are non-empty objects, while each possible stray is
                // either not an object or an empty one. That tells them apart wherever the stray
                // was inserted.
                for (auto const& item : out)
                    if (!item.is_object() || item.empty())
                        return true; // the stray element
                return false;
            } },
        KindCase { Kind::MissingField, Json::parse(R"({"id":"7","home":1,"away":0})"),
            [](auto const& in, auto const& out) {
                if (out.size() + 1 != in.size())
                    return false;
                // With the size one smaller, it is enough that what remains is unchanged. A key
                // that was not in the input makes at() throw, which fails the test too.
                for (auto const& [key, value] : out.items())
                    if (in.at(key) != value)
                        return false;
                return true;
            } },
        KindCase { Kind::HugeNumber, Json(2), [](auto const&, auto const& out) { return out.is_number() && out.template get<double>() >= 1e9; } },
        KindCase { Kind::NegativeNumber, Json(2), [](auto const&, auto const& out) { return out.is_number() && std::signbit(out.template get<double>()); } },
        KindCase { Kind::NanText, Json(1.85), [](auto const&, auto const& out) { return is_nan_like(out); } },
        KindCase { Kind::DeepNesting, Json("x"), [](auto const&, auto const& out) { return depth_of(out) >= 24; } },
        KindCase { Kind::LongText, Json("Arsenal"),
            [](auto const&, auto const& out) { return out.is_string() && out.template get<std::string>().size() >= 2000; } },
        KindCase { Kind::ObjectCount, Json(5), [](auto const&, auto const& out) { return out.is_structured(); } }));

// malform takes its payload by value, so the page stays whole between calls. The three variants
// each change just one of key, seed and sequence number, which shows that every one of them feeds
// the damage.
TEST(Chaos, SameSeedKeyAndSequenceGiveTheSameDamage)
{
    auto page = match_page();
    auto once = Chaos::malform(page, 7, "GET /api/vuvidere/matches?", 3);
    auto again = Chaos::malform(page, 7, "GET /api/vuvidere/matches?", 3);
    EXPECT_EQ(once.value.dump(), again.value.dump());
    EXPECT_EQ(once.kinds, again.kinds);
    // Another seed, key or sequence number damages differently.
    for (auto const& other : { Chaos::malform(page, 8, "GET /api/vuvidere/matches?", 3),
             Chaos::malform(page, 7, "GET /api/vuvidere/matches?status=NS", 3),
             Chaos::malform(page, 7, "GET /api/vuvidere/matches?", 4) })
        EXPECT_NE(other.value.dump(), once.value.dump());
}

TEST(Chaos, EveryPayloadIsDamagedAndEveryKindTurnsUp)
{
    auto page = match_page();
    std::set<Kind> seen;
    size_t most = 0;
    // Seed and key are fixed and only the sequence number varies, so these are the same 300
    // damages on each run.
    for (uint64_t sequence = 0; sequence < 300; ++sequence) {
        auto damage = Chaos::malform(page, 11, "page", sequence);
        ASSERT_FALSE(damage.kinds.empty());
        EXPECT_NE(damage.value, page) << sequence;
        seen.insert(damage.kinds.begin(), damage.kinds.end());
        most = std::max(most, damage.kinds.size());
    }
    // NullInList needs a list, MissingField a non-empty object and ObjectCount a number, so this
    // also relies on the page holding all three.
    EXPECT_EQ(seen.size(), static_cast<size_t>(Chaos::kKindCount));
    // A page loses a handful of values, not all of them.
    EXPECT_LT(most, 100u);
    // Small payloads and bare values are damaged too.
    for (auto const& small : { Json(nullptr), Json(3), Json::array(), Json::object(), Json("x") })
        for (uint64_t sequence = 0; sequence < 20; ++sequence)
            EXPECT_NE(Chaos::malform(small, 11, "small", sequence).value, small) << small.dump();
}

TEST(Chaos, JsonTextsAreDamagedInside)
{
    // The score is a text that holds JSON, not an object, so reaching its numbers takes a parse
    // inside the walk.
    Json frame { { "matchId", "1" }, { "score", R"({"home":1,"away":0})" } };
    int parsed_but_changed = 0;
    for (uint64_t sequence = 0; sequence < 200; ++sequence) {
        auto out = Chaos::malform(frame, 5, "feed/1", sequence).value;
        // The walk may also hit the frame or the score text itself. Those draws say nothing about
        // damage inside the text and are passed over.
        if (!out.is_object() || !out.contains("score") || !out["score"].is_string())
            continue;
        auto inner = Json::parse(out["score"].get<std::string>(), nullptr, false);
        // Counts a draw only when the text still parses and its value differs from the original.
        // Some draws leave the score alone, hence a modest minimum out of 200.
        parsed_but_changed += !inner.is_discarded() && inner != Json::parse(frame["score"].get<std::string>()) ? 1 : 0;
    }
    EXPECT_GT(parsed_but_changed, 10);
}

class ChaosService : public ::testing::Test {
protected:
    // sodium_init returns 0 the first time, 1 when the library is already set up and -1 on
    // failure, so running it before each test is fine.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }

    // The clock callback keeps a reference to the caller's variable, so a test moves the service's
    // time by assigning to it. That variable must outlive the app, which is why the fixture's
    // m_now is passed and not a temporary.
    static std::unique_ptr<App> app(std::optional<uint64_t> chaos, int64_t const& now)
    {
        Options options;
        options.controls = true;
        options.matches = 80;
        options.chaos_seed = chaos;
        return std::make_unique<App>(options, std::nullopt, [&now] { return now; });
    }

    // Hands the request straight to the service, with no socket. The target is split at the first
    // question mark: "/a?b=1" gives path "/a" and query "b=1", and a target without one gets an
    // empty query.
    static HttpResponse call(App& app, std::string method, std::string target, std::string body = {}, std::string token = {})
    {
        HttpRequest r;
        r.method = std::move(method);
        auto q = target.find('?');
        r.path = target.substr(0, q);
        r.query = q == std::string::npos ? "" : target.substr(q + 1);
        r.body = std::move(body);
        if (!token.empty())
            r.authorization = "Bearer " + token;
        return app.handle(r);
    }

    // Used on chaotic services as well, so the checks here also show that sign-in replies keep
    // their tokens. Converting a value that is not a string on return would throw and end the
    // test.
    static std::string login(App& app)
    {
        auto reply = Json::parse(call(app, "POST", "/api/vuvidere/auth/login", R"({"account":"demo","password":"demo1234"})").body);
        EXPECT_EQ(reply["code"], 0);
        EXPECT_TRUE(reply["data"]["accessToken"].is_string());
        EXPECT_TRUE(reply["data"]["refreshToken"].is_string());
        return reply["data"]["accessToken"];
    }

    // Shared by the apps of one test. The framework builds a new fixture for each test, so it
    // starts at kStart again.
    int64_t m_now = kStart;
};

TEST_F(ChaosService, DamagesDataButNotSignInErrorsOrControls)
{
    auto plain = app(std::nullopt, m_now);
    auto chaotic = app(42, m_now);
    auto token = login(*chaotic);
    auto plain_token = login(*plain);

    // The plain service differs from the chaotic one only in having no chaos seed, so its reply
    // shows what the other would have sent undamaged.
    for (auto const* target : { "/api/vuvidere/matches?pageSize=50", "/api/vuvidere/gold", "/api/vuvidere/users/me",
             "/api/vuvidere/orders" }) {
        auto damaged = Json::parse(call(*chaotic, "GET", target, {}, token).body);
        auto whole = Json::parse(call(*plain, "GET", target, {}, plain_token).body);
        EXPECT_EQ(damaged["code"], 0) << target; // the envelope stays whole
        EXPECT_EQ(damaged["message"], whole["message"]) << target;
        EXPECT_NE(damaged["data"], whole["data"]) << target;
    }

    // Refusals and bad input keep their envelopes and codes.
    auto wrong = Json::parse(call(*chaotic, "POST", "/api/vuvidere/auth/login", R"({"account":"demo","password":"nope"})").body);
    EXPECT_EQ(wrong["code"], codes::kBadCredentials);
    EXPECT_EQ(call(*chaotic, "GET", "/api/vuvidere/gold").status, 401);
    auto bad = Json::parse(call(*chaotic, "GET", "/api/vuvidere/matches?pageSize=0", {}, token).body);
    EXPECT_EQ(bad["code"], codes::kBadRequest);
    EXPECT_TRUE(bad["data"].is_null());

    // The controls answer as always and still act on the day.
    auto state = Json::parse(call(*chaotic, "GET", "/__control/state").body);
    // 42 is the seed given to the service above, read back intact from the data of a control
    // reply.
    EXPECT_EQ(state["data"]["chaos"], 42);
    EXPECT_EQ(call(*chaotic, "POST", "/__control/rate-limit", R"({"count":1,"retryAfter":3})").status, 200);
    // The limit was set for one request, and this one uses it up. The refresh below must come
    // after it to get its own 401 rather than a 429.
    auto limited = call(*chaotic, "GET", "/api/vuvidere/gold", {}, token);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(Json::parse(limited.body)["code"], codes::kRateLimited);
    auto refresh = call(*chaotic, "POST", "/api/vuvidere/auth/refresh",
        Json { { "refreshToken", "not-a-token" } }.dump());
    EXPECT_EQ(refresh.status, 401);
}

TEST_F(ChaosService, TheSameRequestsGetTheSameDamage)
{
    auto first = app(9, m_now);
    auto second = app(9, m_now);
    auto a = login(*first);
    auto b = login(*second);
    // The first two targets are the same on purpose: they share a key and so take sequence numbers
    // 0 and 1, which must give two different bodies.
    std::vector<std::string> targets { "/api/vuvidere/matches?status=IN_PLAY", "/api/vuvidere/matches?status=IN_PLAY",
        "/api/vuvidere/predictions?pageSize=20" };
    std::set<std::string> bodies;
    for (auto const& target : targets) {
        auto one = call(*first, "GET", target, {}, a).body;
        EXPECT_EQ(one, call(*second, "GET", target, {}, b).body) << target;
        bodies.insert(one);
    }
    // A repeated request is the next in its sequence: damaged afresh.
    EXPECT_EQ(bodies.size(), targets.size());
}

TEST_F(ChaosService, FeedFramesAreDamagedReproducibly)
{
    std::vector<std::string> heard[2];
    std::unique_ptr<App> apps[2] { app(5, m_now), app(5, m_now) };
    auto plain = app(std::nullopt, m_now);
    std::vector<std::string> whole;
    // The transport is set before the client opens and subscribes, so frames sent at either step
    // are recorded. Only matches in play are subscribed to. A failed ASSERT returns from this
    // lambda alone, not from the test, so the results are checked again outside.
    auto tune_in = [&](App& service, std::vector<std::string>& into) {
        service.feed().set_transport([&into](FeedHub::ClientId, FeedHub::Frame frame) { into.push_back(*frame); },
            [](FeedHub::ClientId) { });
        ASSERT_TRUE(service.feed_open(1, login(service)));
        Json ids = Json::array();
        for (auto const& m : service.world().matches())
            if (service.world().state(m, m_now).phase == Phase::FirstHalf || service.world().state(m, m_now).phase == Phase::SecondHalf)
                ids.push_back(m.id);
        ASSERT_FALSE(ids.empty());
        service.feed_text(1, Json { { "op", "sub" }, { "ids", ids } }.dump());
        m_now += 120000; // prices move and the minute turns
        service.tick();
    };
    tune_in(*apps[0], heard[0]);
    // The call before moved the shared clock on by two minutes. Each service has to start from the
    // same instant, or its frames would differ for reasons other than chaos.
    m_now = kStart;
    tune_in(*apps[1], heard[1]);
    m_now = kStart;
    tune_in(*plain, whole);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(heard[0], heard[1]);
    // Equal counts let the frames be compared one by one by position; every one of them must
    // differ from its plain counterpart.
    ASSERT_EQ(heard[0].size(), whole.size());
    size_t changed = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        changed += heard[0][i] != whole[i] ? 1 : 0;
    EXPECT_EQ(changed, whole.size());
}

}
}
