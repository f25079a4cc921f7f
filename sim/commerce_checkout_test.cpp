// The sim's stand-in checkout page through App::handle: only with --checkout
// and only for loopback peers; a GET shows the amount and changes nothing, the
// button's POST pays, and the service then confirms the payment.
#include "app.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace sim {
namespace {

    // Runs the whole payment path in process, with no network and a clock the tests move by hand.
    // start builds an App and logs in, card_payment opens a payment and returns the analysis id
    // with its page address, page plays the browser on that address, and api plays the viewer
    // asking the service for the result. The fixture's clock, app and token are shared by these
    // helpers, so start must run before the others.
    constexpr int64_t kStart = 1797250000000;

    class Checkout : public ::testing::Test {
    protected:
        // Calling it again replaces the App, and the payments of the previous one go with it.
        // sodium_init returns 1 when already initialised, which the check accepts.
        void start(bool checkout)
        {
            ASSERT_GE(sodium_init(), 0);
            Options options;
            options.matches = 120;
            options.checkout = checkout;
            // The clock reads m_now at each call, so a test ages a payment by adding to it.
            m_app = std::make_unique<App>(options, std::nullopt, [this] { return m_now; });
            m_app->set_public_base("http://127.0.0.1:9");
            auto login = api("POST", "/auth/login", Json { { "account", "demo" }, { "password", "demo1234" } });
            m_token = login["data"]["accessToken"];
        }

        // Returns the parsed body only, so callers judge the reply by its envelope and not by the
        // HTTP status.
        Json api(std::string method, std::string path, Json body = nullptr)
        {
            HttpRequest r;
            r.method = std::move(method);
            auto q = path.find('?');
            r.path = "/api/vuvidere" + path.substr(0, q);
            r.query = q == std::string::npos ? "" : path.substr(q + 1);
            r.body = body.is_null() ? "" : body.dump();
            r.content_type = "application/json";
            if (!m_token.empty())
                r.authorization = "Bearer " + m_token;
            return Json::parse(m_app->handle(r).body);
        }

        // Cuts the address down to its path and sends no token, as a browser following the link
        // would. An address without "/checkout/" makes substr throw.
        HttpResponse page(std::string method, std::string const& url, bool loopback = true)
        {
            HttpRequest r;
            r.method = std::move(method);
            r.path = url.substr(url.find("/checkout/"));
            r.content_type = "application/x-www-form-urlencoded";
            r.from_loopback = loopback;
            return m_app->handle(r);
        }

        // A priced analysis on sale, paid by card: its page address.
        std::pair<std::string, std::string> card_payment()
        {
            // 100 is the largest page the list accepts. The on-sale filter still lets free
            // analyses and lost prices through, hence the price checks below.
            auto list = api("GET", "/predictions?pageSize=100&onlyOnSale=true");
            for (auto const& p : list["data"]["records"]) {
                if (p["accessState"] != "LOCKED" || !p["priceCents"].is_number() || p["priceCents"].get<int64_t>() <= 0)
                    continue;
                auto reply = api("POST", "/orders/content-payments", Json { { "predictionId", p["id"] } });
                return { p["id"], reply["data"]["payUrl"] };
            }
            ADD_FAILURE() << "no priced analysis on sale";
            return {};
        }

        int64_t m_now = kStart;
        std::unique_ptr<App> m_app;
        std::string m_token;
    };

    TEST_F(Checkout, AClickPaysAndTheServiceConfirmsIt)
    {
        start(true);
        auto [id, url] = card_payment();
        ASSERT_EQ(url.rfind("http://127.0.0.1:9/checkout/PAY", 0), 0u) << url;
        auto pay_no = url.substr(url.rfind('/') + 1);

        auto shown = page("GET", url);
        EXPECT_EQ(shown.status, 200);
        EXPECT_EQ(shown.content_type, "text/html; charset=utf-8");
        EXPECT_NE(shown.body.find("确认支付（模拟）"), std::string::npos);
        EXPECT_NE(shown.body.find(" 金币"), std::string::npos);
        // Looking at the page pays nothing.
        EXPECT_EQ(api("POST", "/orders/content-payments/" + pay_no + "/confirm")["code"], 104029);

        auto paid = page("POST", url);
        EXPECT_EQ(paid.status, 200);
        EXPECT_NE(paid.body.find("已支付"), std::string::npos);
        // The button only marked the payment PAID; the test expects the unlock from this confirm
        // call.
        auto confirmed = api("POST", "/orders/content-payments/" + pay_no + "/confirm");
        EXPECT_EQ(confirmed["data"]["unlocked"], true) << confirmed.dump();
        EXPECT_EQ(api("GET", "/predictions/" + id)["data"]["accessState"], "UNLOCKED");
    }

    TEST_F(Checkout, PaysARecharge)
    {
        start(true);
        auto before = api("GET", "/gold")["data"]["balanceCents"].get<int64_t>();
        auto recharge = api("POST", "/wallet/recharges", Json { { "amountCents", 500 }, { "channel", "STRIPE" } });
        std::string url = recharge["data"]["payUrl"];
        EXPECT_EQ(page("POST", url).status, 200);
        EXPECT_EQ(
            api("POST", "/wallet/recharges/" + recharge["data"]["orderNo"].get<std::string>() + "/capture")["code"], 0);
        // Compared with the balance read at the start, so the demo account's opening amount
        // doesn't matter.
        EXPECT_EQ(api("GET", "/gold")["data"]["balanceCents"], before + 500);
    }

    TEST_F(Checkout, AnUnpaidPageClosesWithThePayment)
    {
        start(true);
        auto [id, url] = card_payment();
        // 31 minutes is 1,860,000 ms, past the payment lifetime of 1,800,000 ms, so the POST
        // leaves the payment unpaid.
        m_now += 31 * 60000;
        EXPECT_NE(page("POST", url).body.find("支付单已关闭"), std::string::npos);
        auto confirmed = api("POST", "/orders/content-payments/" + url.substr(url.rfind('/') + 1) + "/confirm");
        EXPECT_EQ(confirmed["data"]["status"], "CLOSED");
    }

    TEST_F(Checkout, OnlyWhenAskedForAndOnlyOnLoopback)
    {
        start(true);
        EXPECT_EQ(page("GET", "/checkout/PAY0000999999").status, 404);
        auto [id, url] = card_payment();
        EXPECT_EQ(page("POST", url, false).status, 404);
        EXPECT_EQ(page("GET", url, false).status, 404);

        // A fresh App without the checkout option hands out a Stripe address. That address has no
        // "/checkout/" part, so the path is rebuilt from its pay number.
        start(false);
        auto [other, stripe] = card_payment();
        EXPECT_EQ(stripe.rfind("https://checkout.stripe.com/c/pay/PAY", 0), 0u) << stripe;
        EXPECT_EQ(page("GET", "/checkout/" + stripe.substr(stripe.rfind('/') + 1)).status, 404);
    }

}
}
