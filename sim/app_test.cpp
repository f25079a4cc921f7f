// The service end to end through App::handle: envelopes, statuses and the
// business codes the viewer branches on, with a clock the test moves.
#include "app.h"
#include "persistence.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>

namespace sim {
namespace {

// Drives a whole App in memory, with no sockets and no real time, by building HttpRequest values
// and checking the JSON that comes back. The Service fixture gives each test a new App whose wall
// clock is the fixture's own m_now, so a test makes time pass by adding milliseconds to it.
// Ordinary requests go through call, simulation switches through control, and finish turns both
// kinds of response into a Reply. Most tests sign in, let a helper find a suitable match or
// analysis in the listings, put the service into a state with a control, then check the answer.
// The persistence test stands apart from the fixture because it needs two App objects in turn over
// one data directory.
constexpr int64_t kStart = 1797250000000;

// GoogleTest constructs a new fixture for each test, so purchases, wallets, throttles and clock
// changes made by one test are not seen by the next.
class Service : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sodium_init returns 0 the first time, 1 when the library is already set up and a
        // negative value on failure, so repeated SetUp calls pass. It has to come before any other
        // use of libsodium.
        ASSERT_GE(sodium_init(), 0);
        Options options;
        options.controls = true;
        options.matches = 120;
        // Ten minutes. Tests that move the clock further than this must sign in again before their
        // next authenticated request.
        options.token_ttl_s = 600;
        // The clock lambda captures this and reads m_now on each call, so a change to m_now takes
        // effect at once, without telling the App. No minisign key is supplied.
        m_app = std::make_unique<App>(options, std::nullopt, [this] { return m_now; });
        m_app->set_public_base("http://127.0.0.1:9");
    }

    // The parsed body serves most checks. The raw response stays beside it for what the JSON
    // cannot show, such as headers, and for printing the exact text when a check fails.
    struct Reply {
        int status;
        Json body;
        HttpResponse raw;
    };

    // Sends an API request to the App. The target is written the way a client would write it after
    // the API prefix, and an empty token means that no Authorization header is set.
    Reply call(std::string method, std::string target, std::string body = {}, std::string token = {})
    {
        HttpRequest r;
        r.method = std::move(method);
        // Splits the target at the first question mark: "/gold?a=1" gives the path suffix "/gold"
        // and the query "a=1". Without a question mark q is npos, and substr(0, npos) keeps the
        // whole target as the path.
        auto q = target.find('?');
        r.path = "/api/vuvidere" + target.substr(0, q);
        r.query = q == std::string::npos ? "" : target.substr(q + 1);
        r.body = std::move(body);
        r.content_type = "application/json";
        if (!token.empty())
            r.authorization = "Bearer " + token;
        return finish(m_app->handle(r));
    }

    // Sends a simulation control as a POST, with an empty JSON object when no settings are given.
    // It leaves from_loopback at its default, which must count as local, since controls answer 404
    // to anything else.
    Reply control(std::string target, Json body = Json::object())
    {
        HttpRequest r;
        r.method = "POST";
        r.path = "/__control/" + target;
        r.body = body.dump();
        return finish(m_app->handle(r));
    }

    // Shared last step of call and control.
    Reply finish(HttpResponse response)
    {
        // The third argument turns parse exceptions off, so a body that is not JSON yields a
        // discarded value, replaced here by null. Indexing a non-const null Json by key gives null
        // again, so a later check on "code" fails with a readable mismatch instead of throwing.
        auto parsed = Json::parse(response.body, nullptr, false);
        return Reply { response.status, parsed.is_discarded() ? Json() : parsed, response };
    }

    // Signs in, by default as the built-in demo account, and returns the access token. Calling it
    // again opens another sign-in with a different token.
    std::string login(std::string account = "demo", std::string password = "demo1234")
    {
        auto r = call("POST", "/auth/login", Json { { "account", account }, { "password", password } }.dump());
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions only compile in
        // functions that return void. After a failed sign-in the get below throws on the missing
        // string, which also ends the test.
        EXPECT_EQ(r.body["code"], 0) << r.body.dump();
        return r.body["data"]["accessToken"].get<std::string>();
    }

    // Returns the id of a match in its first or second half, or an empty string if the page has
    // none. The extra test on statusShort passes over listed matches that are in play under some
    // other short status. It signs in by itself, so callers still need a token of their own.
    std::string live_match()
    {
        auto token = login();
        auto r = call("GET", "/matches?status=IN_PLAY&pageSize=100", {}, token);
        for (auto const& m : r.body["data"]["records"])
            if (m["statusShort"] == "1H" || m["statusShort"] == "2H")
                return m["id"];
        return {};
    }

    // Returns the first on-sale analysis in listing order that is LOCKED and satisfies the
    // predicate, or an empty string. Since it looks at the current listing, buying the result
    // makes the next call return a different one, while a call with nothing bought in between can
    // return the same id. The predicate runs only on records already known to be LOCKED.
    std::string upcoming_prediction(std::string const& token, std::function<bool(Json const&)> const& wanted)
    {
        auto r = call("GET", "/predictions?pageSize=100&onlyOnSale=true", {}, token);
        // Analyses that state their access; some authors' records leave it out.
        for (auto const& p : r.body["data"]["records"])
            if (p.value("accessState", "") == "LOCKED" && wanted(p))
                return p["id"];
        return {};
    }

    // Wall-clock milliseconds. Declared before m_app, so it is still alive while the App, whose
    // clock reads it, is destroyed.
    int64_t m_now = kStart;
    std::unique_ptr<App> m_app;
};

TEST_F(Service, SignInRefreshAndSignOut)
{
    auto r = call("POST", "/auth/login", R"({"account":"demo","password":"demo1234"})");
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.body["code"], 0);
    auto data = r.body["data"];
    EXPECT_EQ(data["expiresIn"], 600);
    std::string access = data["accessToken"];
    std::string refresh = data["refreshToken"];
    EXPECT_GE(access.size(), 40u);
    EXPECT_NE(access, refresh);
    EXPECT_NE(access, login()); // every sign-in gets its own token

    // Refreshing must hand out an access token that differs from the old one and works straight
    // away. The /gold request serves only as a cheap probe of whether a token is accepted.
    auto renewed = call("POST", "/auth/refresh", Json { { "refreshToken", refresh } }.dump());
    ASSERT_EQ(renewed.body["code"], 0);
    std::string next = renewed.body["data"]["accessToken"];
    EXPECT_NE(next, access);
    EXPECT_EQ(call("GET", "/gold", {}, next).body["code"], 0);

    EXPECT_EQ(call("POST", "/auth/logout", {}, next).body["code"], 0);
    // Signing out ends the whole session: its tokens and its refresh token.
    EXPECT_EQ(call("GET", "/gold", {}, access).status, 401);
    // The refresh token must die with the session, otherwise a signed-out client could renew
    // itself. For this failure the envelope code equals the HTTP status.
    auto again = call("POST", "/auth/refresh", Json { { "refreshToken", refresh } }.dump());
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(again.body["code"], 401);
}

TEST_F(Service, AccessTokensRunOutAfterTheirLifetime)
{
    auto token = login();
    // With a 600-second lifetime, the token is still good at 599 seconds and must be refused at
    // 601. The exact boundary is left untested.
    m_now += 599 * 1000;
    EXPECT_EQ(call("GET", "/gold", {}, token).status, 200);
    m_now += 2 * 1000;
    EXPECT_EQ(call("GET", "/gold", {}, token).status, 401);
}

TEST_F(Service, RegisteredAccountsSignInByNameOrEmail)
{
    // The address is registered in mixed case and used in lower case further down, so the sign-in
    // lookup must ignore letter case in emails.
    Json body { { "username", "alice_1" }, { "nickname", "爱丽丝" }, { "email", "Alice@Example.test" },
        { "password", "secret9" }, { "birthDate", "1995-02-28" }, { "residenceRegion", "HK" },
        { "termsAccepted", true }, { "utmSource", "desktop-viewer" } };
    ASSERT_EQ(call("POST", "/auth/register", body.dump()).body["code"], 0);
    login("alice_1", "secret9");
    login("alice@example.test", "secret9");
    // Sending the identical body again collides with the account just made and must give the
    // account-taken code rather than a second account.
    auto taken = call("POST", "/auth/register", body.dump());
    EXPECT_EQ(taken.body["code"], codes::kAccountTaken);
    auto wrong = call("POST", "/auth/login", R"({"account":"alice_1","password":"nope123"})");
    EXPECT_EQ(wrong.body["code"], codes::kBadCredentials);
    EXPECT_EQ(wrong.body["message"], "账号或密码错误");
}

// One field of an otherwise valid registration and the value to put in its place. The value is
// Json rather than a string so that wrong types, such as a number for the username, can be tried
// too.
struct BadRegistration {
    char const* field;
    Json value;
};

class RegistrationRules : public Service, public ::testing::WithParamInterface<BadRegistration> { };

TEST_P(RegistrationRules, RefusesWithAnErrorEnvelope)
{
    Json body { { "username", "bob_22" }, { "nickname", "Bob" }, { "email", "bob@example.test" },
        { "password", "secret9" }, { "birthDate", "2000-01-31" }, { "residenceRegion", "OTHER" },
        { "termsAccepted", true } };
    // Only this field differs from a body that is meant to pass, so a refusal can be put down to
    // it. Keep the base body valid when the rules change, or all the cases would pass for the
    // wrong reason.
    body[GetParam().field] = GetParam().value;
    auto r = call("POST", "/auth/register", body.dump());
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["code"], 400);
    EXPECT_FALSE(r.body["message"].get<std::string>().empty());
    // A refused registration must leave nothing behind: signing in with the base name still fails
    // as unknown credentials.
    EXPECT_EQ(call("POST", "/auth/login", R"({"account":"bob_22","password":"secret9"})").body["code"],
        codes::kBadCredentials);
}

// The cases cover length, characters, type and format. 2001-02-29 is well formed but does not
// exist, as 2001 is not a leap year, so the date check has to know the calendar. The last nickname
// is 31 * 3 = 93 characters long.
INSTANTIATE_TEST_SUITE_P(Fields, RegistrationRules,
    ::testing::Values(BadRegistration { "username", "ab" }, BadRegistration { "username", "has space" },
        BadRegistration { "username", 42 }, BadRegistration { "email", "not-an-email" },
        BadRegistration { "password", "12345" }, BadRegistration { "birthDate", "2001-02-29" },
        BadRegistration { "birthDate", "yesterday" }, BadRegistration { "residenceRegion", "CN" },
        BadRegistration { "termsAccepted", false }, BadRegistration { "nickname", "" },
        BadRegistration { "nickname", std::string(31 * 3, 'x') }));

// The expected status is checked twice, as the HTTP status and as the code inside the envelope,
// which must agree for malformed requests.
struct BadRequest {
    char const* method;
    char const* target;
    char const* body;
    int status;
};

class BadInput : public Service, public ::testing::WithParamInterface<BadRequest> { };

TEST_P(BadInput, GetsTheErrorEnvelope)
{
    // A valid token goes with each case, so that a missing sign-in cannot answer 401 ahead of the
    // error under test.
    auto token = login();
    auto const& p = GetParam();
    auto r = call(p.method, p.target, p.body, token);
    EXPECT_EQ(r.status, p.status) << r.raw.body;
    EXPECT_EQ(r.body["code"], p.status);
    EXPECT_TRUE(r.body["message"].is_string());
    // The data key must be present even on errors, whatever its value, so a client can read the
    // same envelope shape in both outcomes.
    EXPECT_TRUE(r.body.contains("data"));
}

// The cases range from text that is not JSON, through JSON of the wrong shape such as an array, to
// fields with a wrong type or a value out of range. Unknown paths and ids give 404, and a known
// path with an unsupported method gives 405.
INSTANTIATE_TEST_SUITE_P(Cases, BadInput,
    ::testing::Values(BadRequest { "POST", "/auth/login", "{not json", 400 },
        BadRequest { "POST", "/auth/login", "[1,2]", 400 },
        BadRequest { "POST", "/auth/login", R"({"account":1,"password":"x"})", 400 },
        BadRequest { "POST", "/auth/refresh", "{}", 400 }, BadRequest { "GET", "/nowhere", "", 404 },
        BadRequest { "GET", "/matches/0000", "", 404 }, BadRequest { "GET", "/matches?status=LIVE", "", 400 },
        BadRequest { "GET", "/matches?pageSize=0", "", 400 }, BadRequest { "GET", "/matches?pageNum=x", "", 400 },
        BadRequest { "DELETE", "/gold", "", 405 }, BadRequest { "POST", "/orders", "", 400 },
        BadRequest { "POST", "/orders", R"({"predictionId":7})", 400 },
        BadRequest { "POST", "/wallet/recharges", R"({"amountCents":-5,"channel":"STRIPE"})", 400 },
        BadRequest { "POST", "/wallet/recharges", R"({"amountCents":500,"channel":"PAYPAL"})", 400 },
        BadRequest { "POST", "/users/me/avatar", "", 400 }));

TEST_F(Service, EveryResourceNeedsAValidToken)
{
    // Both a missing token and an invented one must be turned away.
    for (auto target : { "/matches", "/gold", "/orders", "/predictions" }) {
        EXPECT_EQ(call("GET", target).status, 401) << target;
        EXPECT_EQ(call("GET", target, {}, "forged-token").status, 401) << target;
    }
}

TEST_F(Service, AnsweredRequestsCanBeRateLimited)
{
    auto token = login();
    // The next two requests are answered 429 and the third goes through, so the throttle counts
    // down by request and not by time; the clock does not move in this test.
    control("rate-limit", { { "count", 2 }, { "retryAfter", 12 } });
    for (int i = 0; i < 2; ++i) {
        auto r = call("GET", "/gold", {}, token);
        EXPECT_EQ(r.status, 429);
        EXPECT_EQ(r.body["code"], 429);
        ASSERT_EQ(r.raw.headers.size(), 1u);
        EXPECT_EQ(r.raw.headers[0], std::make_pair(std::string("Retry-After"), std::string("12")));
    }
    EXPECT_EQ(call("GET", "/gold", {}, token).status, 200);
    // The waiting time can also travel inside the envelope. With "data" the header must be absent,
    // so that a client's fallback is really exercised.
    control("rate-limit", { { "count", 1 }, { "retryAfter", 5 }, { "where", "data" } });
    auto r = call("GET", "/gold", {}, token);
    EXPECT_TRUE(r.raw.headers.empty());
    EXPECT_EQ(r.body["data"]["retryAfter"], 5);
}

TEST_F(Service, ControlsExistOnlyWhenEnabledAndLocal)
{
    HttpRequest r;
    r.method = "POST";
    r.path = "/__control/feed/drop";
    // A control needs two conditions, tried here one at a time: enabled but not local gives 404,
    // local but not enabled gives 404, and only both together give 200. The refusals look the same
    // as an unknown path.
    r.from_loopback = false;
    EXPECT_EQ(m_app->handle(r).status, 404);
    Options plain_options;
    plain_options.matches = 10;
    App without(plain_options, std::nullopt, [] { return kStart; });
    r.from_loopback = true;
    EXPECT_EQ(without.handle(r).status, 404);
    EXPECT_EQ(m_app->handle(r).status, 200);
}

TEST_F(Service, GoldPurchaseUnlocksAndSpends)
{
    auto token = login();
    // is_number comes first because a price may be null, and get<int> on null throws. The short
    // circuit keeps such records away from the conversion. The same predicate for a priced
    // analysis that is not sold out returns in later tests.
    auto id = upcoming_prediction(token, [](Json const& p) {
        return p["priceCents"].is_number() && p["priceCents"].get<int>() > 0 && !p["soldOut"].get<bool>();
    });
    ASSERT_FALSE(id.empty());
    auto before = call("GET", "/gold", {}, token).body["data"];
    EXPECT_EQ(before["balance"], "1,288.50");
    auto locked = call("GET", "/predictions/" + id, {}, token).body["data"];
    EXPECT_EQ(locked["accessState"].get<std::string>(), "LOCKED");
    // The text being sold must stay null until the analysis is unlocked, and the free unlock route
    // must refuse a priced one. Both are checked before the purchase, so the later checks show
    // what the purchase changed.
    EXPECT_TRUE(locked["reason"].is_null());
    EXPECT_EQ(call("POST", "/predictions/" + id + "/unlock", {}, token).body["code"], codes::kPaidContent);

    auto order = call("POST", "/orders", Json { { "predictionId", id } }.dump(), token);
    ASSERT_EQ(order.body["code"], 0) << order.raw.body;
    EXPECT_TRUE(order.body["data"]["orderNo"].is_string());
    auto after = call("GET", "/gold", {}, token).body["data"];
    // The expected balance is worked out from the listed price instead of being written down, so
    // the test does not depend on which analysis was picked.
    EXPECT_EQ(after["balanceCents"], before["balanceCents"].get<int64_t>() - locked["priceCents"].get<int64_t>());
    auto open = call("GET", "/predictions/" + id, {}, token).body["data"];
    EXPECT_EQ(open["accessState"], "UNLOCKED");
    EXPECT_TRUE(open["reason"].is_string());
    // A second purchase of the same analysis is refused, and the listing below still holds exactly
    // one order.
    EXPECT_EQ(call("POST", "/orders", Json { { "predictionId", id } }.dump(), token).body["code"],
        codes::kAlreadyUnlocked);
    auto orders = call("GET", "/orders?pageNum=1&pageSize=50", {}, token).body["data"]["records"];
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["orderNo"], order.body["data"]["orderNo"]);
    EXPECT_EQ(orders[0]["statusName"], "已支付");
}

TEST_F(Service, TooLittleGoldOrNoWallet)
{
    auto token = login();
    auto id = upcoming_prediction(token, [](Json const& p) {
        return p["priceCents"].is_number() && p["priceCents"].get<int>() > 0 && !p["soldOut"].get<bool>();
    });
    // The wallet control sets the balance outright. One cent leaves a wallet that is too small,
    // whereas null below takes the wallet away, and the two must give different codes.
    control("wallet", { { "account", "demo" }, { "cents", 1 } });
    EXPECT_EQ(call("POST", "/orders", Json { { "predictionId", id } }.dump(), token).body["code"], codes::kBalanceLow);
    control("wallet", { { "account", "demo" }, { "cents", nullptr } });
    EXPECT_EQ(call("POST", "/orders", Json { { "predictionId", id } }.dump(), token).body["code"], codes::kNoWallet);
}

TEST_F(Service, CardPaymentConfirmsOnlyOncePaid)
{
    auto token = login();
    auto id = upcoming_prediction(token, [](Json const& p) {
        return p["priceCents"].is_number() && p["priceCents"].get<int>() > 0 && !p["soldOut"].get<bool>();
    });
    auto created = call("POST", "/orders/content-payments", Json { { "predictionId", id } }.dump(), token);
    ASSERT_EQ(created.body["code"], 0);
    auto data = created.body["data"];
    EXPECT_EQ(data["unlocked"], false);
    std::string pay_no = data["payNo"];
    // rfind with position 0 can only match at the start, so this is a prefix test that ignores the
    // rest of the address.
    EXPECT_EQ(data["payUrl"].get<std::string>().rfind("https://checkout.stripe.com/", 0), 0u);
    auto confirm = "/orders/content-payments/" + pay_no + "/confirm";
    // Confirming before payment must answer pending. The control then plays the part of the
    // payment page, and the same confirm request succeeds, so the route has to bear repeated calls
    // while a client polls.
    auto pending = call("POST", confirm, {}, token);
    EXPECT_EQ(pending.body["code"], codes::kPaymentPending);
    control("payments/" + pay_no + "/state", { { "state", "PAID" } });
    auto paid = call("POST", confirm, {}, token).body["data"];
    EXPECT_EQ(paid["unlocked"], true);
    EXPECT_EQ(paid["status"], "PAID");
    EXPECT_EQ(call("GET", "/predictions/" + id, {}, token).body["data"]["accessState"], "UNLOCKED");
    // Starting another card payment for an unlocked analysis has a code of its own, different from
    // the one a gold purchase gets in the same situation.
    EXPECT_EQ(call("POST", "/orders/content-payments", Json { { "predictionId", id } }.dump(), token).body["code"],
        codes::kPaymentUnlocked);
}

TEST_F(Service, UnpaidCardPaymentExpiresAfterHalfAnHour)
{
    auto token = login();
    auto id = upcoming_prediction(token, [](Json const& p) {
        return p["priceCents"].is_number() && p["priceCents"].get<int>() > 0 && !p["soldOut"].get<bool>();
    });
    std::string pay_no
        = call("POST", "/orders/content-payments", Json { { "predictionId", id } }.dump(), token).body["data"]["payNo"];
    // 31 minutes is just past the payment's half hour, but also past the ten-minute token
    // lifetime, hence the new sign-in. The payment belongs to the account and not to the session,
    // so the new token can still confirm it.
    m_now += 31 * 60 * 1000;
    token = login();
    auto data = call("POST", "/orders/content-payments/" + pay_no + "/confirm", {}, token).body["data"];
    EXPECT_EQ(data["expired"], true);
    EXPECT_EQ(data["status"], "CLOSED");
    EXPECT_TRUE(data["failReason"].is_string());
}

TEST_F(Service, RechargeCapturesOnceAfterPayment)
{
    auto token = login();
    auto created = call("POST", "/wallet/recharges", R"({"amountCents":300,"channel":"STRIPE"})", token);
    ASSERT_EQ(created.body["code"], 0);
    std::string order_no = created.body["data"]["orderNo"];
    auto capture = "/wallet/recharges/" + order_no + "/capture";
    EXPECT_EQ(call("POST", capture, {}, token).body["code"], codes::kRechargeUnpaid);
    control("recharges/last/paid");
    EXPECT_EQ(call("POST", capture, {}, token).body["code"], 0);
    // Capturing again succeeds but must not credit again. From 1,288.50 one credit of 300 cents
    // gives 1,291.50; a second one would show 1,294.50.
    EXPECT_EQ(call("POST", capture, {}, token).body["code"], 0);
    EXPECT_EQ(call("GET", "/gold", {}, token).body["data"]["balance"], "1,291.50");
}

TEST_F(Service, CouponsAndFreeUnlocks)
{
    auto token = login();
    auto coupons = call("GET", "/predictions/unlock-coupons", {}, token).body["data"];
    ASSERT_EQ(coupons.size(), 2u);
    std::string coupon = coupons[0]["couponNo"];
    // The first coupon starts with two uses. One unlock must leave one, which the listing shows
    // after the coupon call.
    EXPECT_EQ(coupons[0]["remainingQuantity"], 2);
    auto priced = upcoming_prediction(token, [](Json const& p) {
        return p["priceCents"].is_number() && p["priceCents"].get<int>() > 0 && !p["soldOut"].get<bool>();
    });
    auto used = call("POST", "/predictions/" + priced + "/unlock-with-coupon", Json { { "couponNo", coupon } }.dump(), token);
    ASSERT_EQ(used.body["code"], 0);
    EXPECT_EQ(used.body["data"]["accessState"], "UNLOCKED");
    EXPECT_EQ(call("GET", "/predictions/unlock-coupons", {}, token).body["data"][0]["remainingQuantity"], 1);
    EXPECT_EQ(call("POST", "/predictions/" + priced + "/unlock-with-coupon", Json { { "couponNo", coupon } }.dump(), token)
                  .body["code"],
        codes::kAlreadyUnlocked);
    // Free means a price of exactly 0. A null price does not compare equal to 0, so analyses
    // without a price are not picked.
    auto free_id = upcoming_prediction(token, [](Json const& p) { return p["priceCents"] == 0 && !p["soldOut"].get<bool>(); });
    ASSERT_FALSE(free_id.empty());
    EXPECT_EQ(call("POST", "/predictions/" + free_id + "/unlock", {}, token).body["data"]["accessState"], "UNLOCKED");
    EXPECT_EQ(call("POST", "/predictions/" + free_id + "/unlock", {}, token).body["code"], codes::kAlreadyUnlocked);
}

TEST_F(Service, RefundRulesAndTheirCodes)
{
    auto token = login();
    auto id = upcoming_prediction(token, [](Json const& p) {
        return p["priceCents"].is_number() && p["priceCents"].get<int>() > 0 && !p["soldOut"].get<bool>();
    });
    std::string order_no = call("POST", "/orders", Json { { "predictionId", id } }.dump(), token).body["data"]["orderNo"];
    auto price = call("GET", "/orders", {}, token).body["data"]["records"][0]["priceCents"].get<int64_t>();
    auto path = "/orders/" + order_no + "/refund-applications";
    // The amount is the only thing that varies between attempts. The lambda returns the code by
    // value, copied out of the temporary Reply.
    auto apply = [&](int64_t cents) {
        return call("POST", path, Json { { "refundAmountCents", cents }, { "reason", "比赛延期/取消" } }.dump(), token)
            .body["code"];
    };
    // One cent above the price is refused and must not leave an open application, or the valid
    // request after it would get the refund-open code. That valid request is then what blocks the
    // third. The listing of one application confirms it.
    EXPECT_EQ(apply(price + 1), codes::kRefundTooMuch);
    EXPECT_EQ(apply(price), 0);
    EXPECT_EQ(apply(price), codes::kRefundOpen);
    auto apps = call("GET", path, {}, token).body["data"];
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0]["status"], "PENDING");
    control("refunds/last/settle", { { "status", "EXECUTED" } });
    EXPECT_EQ(call("GET", "/orders", {}, token).body["data"]["records"][0]["status"], "REFUNDED");
    // Once the refund is executed the order's own status is the obstacle, so the code changes from
    // refund-open to order-status.
    EXPECT_EQ(apply(price), codes::kOrderStatus);

    // A second account is needed to show that refund applications can be read only by the order's
    // owner.
    Json stranger { { "username", "carol" }, { "nickname", "C" }, { "email", "c@example.test" },
        { "password", "secret9" }, { "birthDate", "1990-05-05" }, { "residenceRegion", "MO" }, { "termsAccepted", true } };
    call("POST", "/auth/register", stranger.dump());
    auto other = login("carol", "secret9");
    EXPECT_EQ(call("GET", path, {}, other).body["code"], codes::kOrderNotOwned);

    auto second = upcoming_prediction(token, [&](Json const& p) {
        return p["id"] != id && p["priceCents"].is_number() && p["priceCents"].get<int>() > 0
            && !p["soldOut"].get<bool>() && p["accessState"] == "LOCKED";
    });
    std::string late = call("POST", "/orders", Json { { "predictionId", second } }.dump(), token).body["data"]["orderNo"];
    // Minus one minute puts the end of the refund window in the past without moving the clock,
    // which keeps the token valid. The amount of one cent rules out a refusal for asking too much.
    control("orders/" + late + "/refund-window", { { "untilMinutes", -1 } });
    auto expired = call("POST", "/orders/" + late + "/refund-applications",
        Json { { "refundAmountCents", 1 }, { "reason", "x" } }.dump(), token);
    EXPECT_EQ(expired.body["code"], codes::kRefundWindow);
    EXPECT_NE(expired.body["message"].get<std::string>().find("REFUND_WINDOW_EXPIRED"), std::string::npos);
}

TEST_F(Service, ControlsReachTheRarerCommerceAnswers)
{
    auto token = login();
    auto priced = [](Json const& p) {
        return p["priceCents"].is_number() && p["priceCents"].get<int>() > 0 && !p["soldOut"].get<bool>();
    };
    auto id = upcoming_prediction(token, priced);
    auto buy = [&](std::string const& which) {
        return call("POST", "/orders", Json { { "predictionId", which } }.dump(), token).body;
    };

    // Sold out after the viewer saw it on sale.
    ASSERT_EQ(control("predictions/" + id + "/sold-out").status, 200);
    EXPECT_EQ(buy(id)["code"], codes::kSoldOut);
    auto detail = call("GET", "/predictions/" + id, {}, token).body["data"];
    EXPECT_EQ(detail["soldOut"], true);
    // Puts the analysis back on sale, because the payment steps below use the same id.
    control("predictions/" + id + "/sold-out", { { "soldOut", false } });

    // Channels without a payment page.
    control("channels", { { "content", false }, { "recharge", false } });
    // With the channel off, the payment is still created but carries no address to pay at, so a
    // client must handle a null payUrl in a successful answer. The analysis stays locked, which
    // the next step relies on.
    auto pay = call("POST", "/orders/content-payments", Json { { "predictionId", id } }.dump(), token).body["data"];
    EXPECT_EQ(pay["unlocked"], false);
    EXPECT_TRUE(pay["payUrl"].is_null());
    auto recharge = call("POST", "/wallet/recharges", R"({"amountCents":500,"channel":"STRIPE"})", token).body["data"];
    EXPECT_TRUE(recharge["payUrl"].is_null());

    // A priced analysis paid at once.
    control("channels", { { "content", true }, { "recharge", true }, { "instantContent", true } });
    // Here the creating request itself reports the unlock and no confirm is needed.
    pay = call("POST", "/orders/content-payments", Json { { "predictionId", id } }.dump(), token).body["data"];
    EXPECT_EQ(pay["unlocked"], true);
    EXPECT_EQ(call("GET", "/predictions/" + id, {}, token).body["data"]["accessState"], "UNLOCKED");
    // Must be off again before the loop, whose payments have to remain unpaid until the control
    // sets their state.
    control("channels", { { "instantContent", false } });

    // Failed and closed payments without a reason.
    for (auto const* state : { "FAILED", "CLOSED" }) {
        auto other = upcoming_prediction(token, priced);
        std::string pay_no
            = call("POST", "/orders/content-payments", Json { { "predictionId", other } }.dump(), token).body["data"]["payNo"];
        control("payments/" + pay_no + "/state", { { "state", state }, { "failReason", nullptr } });
        auto answer = call("POST", "/orders/content-payments/" + pay_no + "/confirm", {}, token).body["data"];
        EXPECT_EQ(answer["status"], state);
        EXPECT_TRUE(answer["failReason"].is_null()) << state;
        // expired is separate from the status: a payment closed by the control is CLOSED but not
        // expired, unlike one that has run out its half hour.
        EXPECT_EQ(answer["expired"], false) << state;
    }
}

TEST_F(Service, OrderControlsReachTheRefundCodes)
{
    auto token = login();
    auto priced = [](Json const& p) {
        return p["priceCents"].is_number() && p["priceCents"].get<int>() > 0 && !p["soldOut"].get<bool>();
    };
    // Buys the next analysis still locked and returns its order number. Each purchase unlocks what
    // it bought, so repeated calls give distinct orders, all paid from the demo wallet.
    auto order_of = [&] {
        auto id = upcoming_prediction(token, priced);
        return call("POST", "/orders", Json { { "predictionId", id } }.dump(), token).body["data"]["orderNo"].get<std::string>();
    };
    auto apply = [&](std::string const& order_no, int64_t cents) {
        return call("POST", "/orders/" + order_no + "/refund-applications",
            Json { { "refundAmountCents", cents }, { "reason", "比赛延期/取消" } }.dump(), token)
            .body["code"];
    };
    auto first = order_of();
    // Lowers the refundable amount to one cent, so asking for two exceeds the limit whatever the
    // analysis cost.
    control("orders/" + first + "/refund-limit", { { "cents", 1 } });
    EXPECT_EQ(apply(first, 2), codes::kRefundTooMuch);

    auto second = order_of();
    // Hands the order to another account after the purchase, so the buyer's own token now meets
    // the not-owned code.
    control("orders/" + second + "/owner", { { "account", "someone-else" } });
    EXPECT_EQ(apply(second, 1), codes::kOrderNotOwned);

    auto third = order_of();
    auto fourth = order_of();
    // Marks orders as refunded directly, without an application. The third order names an amount
    // and the fourth does not, which must show up as a missing refundCents key and not as zero or
    // null.
    ASSERT_EQ(control("orders/" + third + "/refunded", { { "cents", 100 } }).status, 200);
    ASSERT_EQ(control("orders/" + fourth + "/refunded").status, 200);
    std::map<std::string, Json> listed;
    // Kept in a named variable because the loop walks a reference into it; before C++23 a
    // range-for over a member of a temporary Reply would outlive its data. Indexing by order
    // number then frees the checks from listing order.
    auto orders = call("GET", "/orders?pageSize=50", {}, token).body;
    for (auto const& o : orders["data"]["records"])
        listed[o["orderNo"]] = o;
    EXPECT_EQ(listed[third]["status"], "REFUNDED");
    EXPECT_EQ(listed[third]["refundCents"], 100);
    EXPECT_TRUE(listed[fourth].contains("refundTime"));
    EXPECT_FALSE(listed[fourth].contains("refundCents"));
    EXPECT_TRUE(call("GET", "/orders/" + fourth + "/refund-applications", {}, token).body["data"].empty());
}

TEST_F(Service, SomeAuthorsHaveDataImageAvatars)
{
    auto token = login();
    // Counts each kind of avatar so that the checks at the end can prove all three occurred;
    // otherwise the loop could pass without ever meeting a data image.
    int with = 0;
    int without = 0;
    int hosted = 0;
    auto page = call("GET", "/predictions?pageSize=100", {}, token).body;
    for (auto const& p : page["data"]["records"]) {
        std::string avatar = p["authorAvatar"];
        if (avatar.empty()) {
            ++without;
            continue;
        }
        // One author's image lives on the service's own host, which the viewer's policy does not admit.
        if (avatar.rfind("https://img.talvorin.example/", 0) == 0) {
            ++hosted;
            continue;
        }
        ++with;
        EXPECT_EQ(avatar.rfind("data:image/svg+xml,", 0), 0u);
        // These characters have to be percent-encoded in the data URL. An unescaped # would start
        // a fragment and cut the image short, and quotes or angle brackets could break the markup
        // it is placed in.
        EXPECT_EQ(avatar.find_first_of(" #<>'\""), std::string::npos) << avatar;
    }
    EXPECT_GT(with, 0);
    EXPECT_GT(without, 0);
    EXPECT_GT(hosted, 0);
}

TEST_F(Service, AnalysesStopSellingAtKickOff)
{
    auto token = login();
    auto r = call("GET", "/predictions?pageSize=100&sort=HOT", {}, token).body["data"];
    // Starting from the largest value lets the first record pass. After that each count may equal
    // the previous one but not exceed it, which is the HOT order.
    int64_t last = INT64_MAX;
    for (auto const& p : r["records"]) {
        EXPECT_LE(p["soldCount"].get<int64_t>(), last);
        last = p["soldCount"];
        if (!p.contains("accessState"))
            continue;
        // Closed sales and sold out share one access state, so a client has to read the two flags
        // to tell them apart.
        if (p["salesClosed"].get<bool>() || p["soldOut"].get<bool>()) {
            EXPECT_EQ(p["accessState"], "SALES_CLOSED");
        }
    }
    // Looks for an analysis closed by time alone. A sold-out one is left out so that the order
    // below can only be refused because sales have closed. The explicit return type makes both the
    // Json id and the empty result a string.
    auto closed = [&]() -> std::string {
        for (auto const& p : r["records"])
            if (p["salesClosed"].get<bool>() && !p["soldOut"].get<bool>())
                return p["id"];
        return {};
    }();
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(call("POST", "/orders", Json { { "predictionId", closed } }.dump(), token).body["code"],
        codes::kSalesClosed);
}

TEST_F(Service, ForcedGoalShowsInTheMatch)
{
    auto id = live_match();
    ASSERT_FALSE(id.empty());
    auto token = login();
    // Fetches the match anew on each call, so it can be used before and after the goal. The score
    // field is a string that itself contains JSON, which is why it is parsed a second time.
    auto score = [&]() {
        auto m = call("GET", "/matches/" + id, {}, token).body["data"];
        return Json::parse(m["score"].get<std::string>())["fulltime"]["home"].get<int>();
    };
    int before = score();
    ASSERT_EQ(control("matches/" + id + "/goal", { { "side", "home" } }).body["code"], 0);
    EXPECT_EQ(score(), before + 1);
    auto events = call("GET", "/matches/" + id + "/events", {}, token).body["data"];
    EXPECT_EQ(events.back()["type"], "GOAL");
    EXPECT_EQ(events.back()["side"], "home");
}

TEST_F(Service, FeedCanBeRefusedForAWhile)
{
    EXPECT_FALSE(m_app->feed_refused());
    ASSERT_EQ(control("feed/refuse", { { "seconds", 60 } }).body["code"], 0);
    EXPECT_TRUE(m_app->feed_refused());
    // feed_refused holds while the clock is strictly before the end time: at 59 seconds the feed
    // is still refused, and at exactly 60 it is open again.
    m_now += 59000;
    EXPECT_TRUE(m_app->feed_refused());
    m_now += 1000;
    EXPECT_FALSE(m_app->feed_refused());
    ASSERT_EQ(control("feed/refuse", { { "seconds", 600 } }).body["code"], 0);
    // Zero seconds lifts a hold already running, here one of ten minutes. A negative or missing
    // value is an error and not a way to clear it.
    ASSERT_EQ(control("feed/refuse", { { "seconds", 0 } }).body["code"], 0);
    EXPECT_FALSE(m_app->feed_refused());
    EXPECT_NE(control("feed/refuse", { { "seconds", -1 } }).body["code"], 0);
    EXPECT_NE(control("feed/refuse").body["code"], 0);
}

TEST_F(Service, FeedFloodRepeatsLiveStatesAndChurnsOneMatchInEveryField)
{
    auto token = login();
    std::vector<std::string> live;
    auto listed = call("GET", "/matches?status=IN_PLAY&pageSize=100", {}, token).body;
    for (auto const& m : listed["data"]["records"])
        if (m["statusShort"] == "1H" || m["statusShort"] == "2H")
            live.push_back(m["id"]);
    ASSERT_GE(live.size(), 2u);
    std::vector<Json> frames;
    // Replaces the network with a vector: frames are parsed and stored as they are sent, and
    // closing a client does nothing. It is installed before the client joins, so that no frame
    // goes out without a receiver.
    m_app->feed().set_transport([&](FeedHub::ClientId, FeedHub::Frame f) { frames.push_back(Json::parse(*f)); }, [](FeedHub::ClientId) {});
    ASSERT_TRUE(m_app->feed_open(1, token));
    // The inner list of two ids becomes a JSON array, because nlohmann json builds an object only
    // when each element is itself a pair starting with a string.
    m_app->feed_text(1, Json { { "op", "sub" }, { "ids", { live[0], live[1] } } }.dump());
    // Lets the frames of the new subscription go out, then drops them, so the counts below start
    // from zero.
    m_app->tick();
    frames.clear();

    EXPECT_NE(control("feed/flood", { { "perSecond", -1 } }).body["code"], 0);
    EXPECT_EQ(control("feed/flood", { { "perSecond", 10 }, { "churn", "nope" } }).status, 404);
    ASSERT_EQ(control("feed/flood", { { "perSecond", 100 }, { "churn", live[1] } }).body["code"], 0);
    // One second at 100 per second gives 100 turns, alternating between the matches: 50 for the
    // repeated match and 50 for the churned one. A churned turn sends two frames, so the flood
    // amounts to 50 + 2 * 50 = 150 frames.
    m_now += 1000;
    m_app->tick();
    // Collects the data of one match on one channel in arrival order, which the comparison of
    // neighbours below needs.
    auto of = [&](std::string const& id, std::string const& channel) {
        std::vector<Json> out;
        for (auto const& f : frames)
            if (f["matchId"] == id && f["channel"] == channel)
                out.push_back(f["data"]);
        return out;
    };
    // Half the flood repeats the other match's state; the churned one gets a live and an odds frame per turn.
    EXPECT_GE(of(live[0], "live").size(), 50u);
    auto churned = of(live[1], "live");
    auto prices = of(live[1], "odds");
    ASSERT_EQ(churned.size(), 50u);
    ASSERT_EQ(prices.size(), 50u);
    // Each frame must differ from the one before it in each of these fields, so a viewer cannot
    // skip any of them as unchanged. The score is accepted either as a string of JSON or as an
    // object.
    for (size_t i = 1; i < churned.size(); ++i) {
        for (auto key : { "status", "statusShort", "elapsed" })
            EXPECT_NE(churned[i][key], churned[i - 1][key]) << key << " " << i;
        auto score = [](Json const& d) { return d["score"].is_string() ? Json::parse(d["score"].get<std::string>()) : d["score"]; };
        EXPECT_NE(score(churned[i])["fulltime"]["home"], score(churned[i - 1])["fulltime"]["home"]) << i;
        EXPECT_NE(score(churned[i])["fulltime"]["away"], score(churned[i - 1])["fulltime"]["away"]) << i;
        EXPECT_NE(prices[i]["odds"], prices[i - 1]["odds"]) << i;
        EXPECT_NE(prices[i]["handicapLine"], prices[i - 1]["handicapLine"]) << i;
    }

    // A stalled loop is owed at most one second's frames; 0 stops the flood.
    frames.clear();
    // Ten seconds at this rate would come to 1000 turns. The cap brings it down to 100, or 150
    // frames, and the allowance of two per live match is for ordinary updates in the same tick.
    m_now += 10000;
    m_app->tick();
    EXPECT_LE(frames.size(), 150u + 2u * live.size());
    ASSERT_EQ(control("feed/flood", { { "perSecond", 0 } }).body["code"], 0);
    frames.clear();
    m_now += 1000;
    m_app->tick();
    EXPECT_TRUE(of(live[1], "odds").empty());
    // With the flood off, the match may still have one ordinary update of its own, so the check
    // allows one frame instead of none.
    EXPECT_LE(of(live[0], "live").size(), 1u);
}

TEST_F(Service, StaleControlAgesAMatchsOddsOnTheWallClock)
{
    auto id = live_match();
    ASSERT_FALSE(id.empty());
    auto token = login();
    // Simulated time runs ahead of the wall clock; captures must not.
    ASSERT_EQ(control("clock/advance", { { "minutes", 30 } }).body["code"], 0);
    ASSERT_EQ(control("matches/" + id + "/stale", { { "minutes", 12 } }).body["code"], 0);
    // Finds the newest capture by comparing the timestamps as text, which orders them correctly as
    // long as they share one fixed-width ISO layout.
    auto newest = std::string();
    auto const odds = call("GET", "/matches/" + id + "/odds?scope=all", {}, token).body;
    for (auto const& market : odds["data"]["markets"])
        for (auto const& row : market["bookmakers"])
            newest = std::max(newest, row["capturedAt"].get<std::string>());
    ASSERT_FALSE(newest.empty());
    // The control moves the simulation 30 minutes ahead but leaves m_now alone. Captures must be
    // at least 12 minutes before m_now; stamped in simulated time they would read 30 - 12 = 18
    // minutes after it and fail here.
    EXPECT_LE(newest, iso_micros_naive(m_now - 12 * 60000));
    EXPECT_EQ(control("matches/" + id + "/stale", { { "clear", true } }).body["code"], 0);
    EXPECT_NE(control("matches/" + id + "/stale", { { "minutes", "ten" } }).body["code"], 0);
}

TEST(Persistence, AccountsWalletsAndOrdersOutliveARestart)
{
    ASSERT_GE(sodium_init(), 0);
    // A random suffix keeps concurrent or repeated runs from sharing a directory and reading each
    // other's state.
    auto dir = std::filesystem::temp_directory_path() / ("talvorin-sim-test-" + random_token(6));
    Options options;
    options.matches = 60;
    options.data_dir = dir.string();
    int64_t now = kStart;
    // A smaller counterpart of call that takes the App as an argument, since two of them exist
    // during this test.
    auto post = [&](App& app, std::string path, Json body, std::string token = {}) {
        HttpRequest r;
        r.method = "POST";
        r.path = "/api/vuvidere" + path;
        r.body = body.dump();
        if (!token.empty())
            r.authorization = "Bearer " + token;
        return Json::parse(app.handle(r).body);
    };
    // Declared outside the first block so the order number survives the first App, which is
    // destroyed at the closing brace as if the service had stopped.
    std::string order_no;
    {
        App app(options, std::nullopt, [&] { return now; });
        Json reg { { "username", "keeper" }, { "nickname", "K" }, { "email", "k@example.test" },
            { "password", "secret9" }, { "birthDate", "1990-01-01" }, { "residenceRegion", "OTHER" },
            { "termsAccepted", true } };
        ASSERT_EQ(post(app, "/auth/register", reg)["code"], 0);
        auto token = post(app, "/auth/login", { { "account", "demo" }, { "password", "demo1234" } })["data"]["accessToken"];
        auto recharge = post(app, "/wallet/recharges", { { "amountCents", 700 }, { "channel", "STRIPE" } }, token);
        order_no = recharge["data"]["orderNo"];
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "talvorin-sim-state.json"));
    {
        App app(options, std::nullopt, [&] { return now; });
        auto saved = read_state(options.data_dir);
        // Two layers are checked: the outer one says whether reading worked, the inner one whether
        // there was a state at all. Only then is the double dereference valid.
        ASSERT_TRUE(saved && *saved);
        ASSERT_TRUE(app.restore_state(**saved));
        EXPECT_EQ(post(app, "/auth/login", { { "account", "keeper" }, { "password", "secret9" } })["code"], 0);
        // Sessions are not part of the saved state, so the demo account needs a new token here.
        auto token = post(app, "/auth/login", { { "account", "demo" }, { "password", "demo1234" } })["data"]["accessToken"];
        // The recharge made before the restart is still there to capture.
        EXPECT_EQ(post(app, "/wallet/recharges/" + order_no + "/capture", Json::object(), token)["code"],
            codes::kRechargeUnpaid);
    }
    // Overwrites the state with cut-off JSON. The temporary stream closes at the end of the
    // statement, so the text is on disk before read_state runs, and that must report failure
    // instead of an empty state.
    std::ofstream(dir / "talvorin-sim-state.json") << "{ torn";
    EXPECT_FALSE(read_state(options.data_dir));
    std::filesystem::remove_all(dir);
}

}
}
