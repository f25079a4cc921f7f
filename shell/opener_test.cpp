/*
 * Checks the opener's decision on whole URLs, mostly with rule lists built from fixed domains so
 * that the results do not depend on the build's configuration. One table runs against the ordinary
 * list, a second against lists with and without the loopback rule, and a last test takes the
 * build's own rules. The tests stop at the yes-or-no answer, so nothing is launched.
 */
#include "opener.h"

#include "build_config.h"

#include <gtest/gtest.h>

using namespace talvorin;

namespace {

struct OpenerCase {
    char const* url;
    // For loopback cases this is the development list's answer; the release list is expected to
    // refuse every one.
    bool allowed;
};

class OpenerAllowList : public testing::TestWithParam<OpenerCase> { };

TEST_P(OpenerAllowList, Decides)
{
    // Static, so the list is built for the first case and shared by the rest.
    static auto const rules = opener_allow_list("stripe.com", "paypal.com", "talvorin.example");
    EXPECT_EQ(opener_allows(rules, GetParam().url), GetParam().allowed) << GetParam().url;
}

// Upper-case hosts pass because the host is lower-cased before comparison. The address with stripe
// text before an @ has evil.example as its host, and the one with a colon but no slashes has no
// host at all. In the %2F case the host, decoded or not, holds a character outside letters,
// digits, dots and hyphens.
INSTANTIATE_TEST_SUITE_P(Patterns, OpenerAllowList,
    testing::Values(OpenerCase { "https://checkout.stripe.com/c/pay/cs_test_1#frag", true },
        OpenerCase { "https://checkout.stripe.com", true }, OpenerCase { "https://dashboard.stripe.com/x?y=1", true },
        OpenerCase { "https://a.b.stripe.com/", true }, OpenerCase { "HTTPS://Checkout.Stripe.COM/pay", true },
        OpenerCase { "https://checkout.stripe.com:443/pay", true }, OpenerCase { "https://www.paypal.com/checkout", true },
        OpenerCase { "https://api.paypal.com/", true }, OpenerCase { "https://www.talvorin.example/help", true },
        OpenerCase { "https://talvorin.example/", true },
        // Subdomain patterns do not match the bare provider domain.
        OpenerCase { "https://stripe.com/", false }, OpenerCase { "https://paypal.com/", false },
        // Other schemes, hosts, lookalikes and smuggled hosts.
        OpenerCase { "http://checkout.stripe.com/pay", false }, OpenerCase { "mailto:a@talvorin.example", false },
        OpenerCase { "tel:+8610", false }, OpenerCase { "file:///etc/passwd", false },
        OpenerCase { "https://evilstripe.com/", false }, OpenerCase { "https://checkout.stripe.com.evil.example/", false },
        OpenerCase { "https://checkout.stripe.com@evil.example/", false },
        OpenerCase { "https://user:pw@checkout.stripe.com/", false }, OpenerCase { "https://checkout.stripe.com:8443/", false },
        OpenerCase { "https://api.talvorin.example/", false }, OpenerCase { "https://.stripe.com/", false },
        OpenerCase { "https://checkout.stripe.com%2F.evil.example/", false }, OpenerCase { "https://", false },
        OpenerCase { "https:checkout.stripe.com", false }, OpenerCase { "", false }, OpenerCase { "not a url", false }));

class LoopbackCheckout : public testing::TestWithParam<OpenerCase> { };

// A development build also opens talvorin-sim's checkout page, and nothing else on loopback.
TEST_P(LoopbackCheckout, DevelopmentBuildsOnly)
{
    static auto const development = opener_allow_list("stripe.com", "paypal.com", "talvorin.example", true);
    static auto const release = opener_allow_list("stripe.com", "paypal.com", "talvorin.example", false);
    EXPECT_EQ(opener_allows(development, GetParam().url), GetParam().allowed) << GetParam().url;
    // Asserted for allowed cases too: without the loopback rule the same address must be refused.
    EXPECT_FALSE(opener_allows(release, GetParam().url)) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Patterns, LoopbackCheckout,
    testing::Values(OpenerCase { "http://127.0.0.1:43123/checkout/PAY0000011234", true },
        OpenerCase { "HTTP://127.0.0.1:8787/checkout/RC0000021234", true },
        OpenerCase { "http://127.0.0.1/checkout/PAY1", false }, OpenerCase { "http://127.0.0.1:0/checkout/PAY1", false },
        OpenerCase { "http://127.0.0.1:43123/checkout/", false },
        OpenerCase { "http://127.0.0.1:43123/checkout/PAY1?x=1", false },
        OpenerCase { "http://127.0.0.1:43123/checkout/PAY1#f", false },
        OpenerCase { "http://127.0.0.1:43123/checkout/../__control/state", false },
        OpenerCase { "http://127.0.0.1:43123/checkout/PAY1%2F..%2F", false },
        OpenerCase { "http://127.0.0.1:43123/__control/payments/last/state", false },
        OpenerCase { "http://127.0.0.1:43123/api/vuvidere/gold", false },
        OpenerCase { "http://localhost:43123/checkout/PAY1", false },
        OpenerCase { "http://127.0.0.2:43123/checkout/PAY1", false },
        OpenerCase { "http://u@127.0.0.1:43123/checkout/PAY1", false },
        OpenerCase { "http://127.0.0.1.evil.example:43123/checkout/PAY1", false },
        OpenerCase { "https://127.0.0.1:43123/checkout/PAY1", false },
        OpenerCase { "http://checkout.stripe.com/pay", false }));

TEST(LoopbackCheckout, BuiltInRulesFollowTheBuildKind)
{
    // The expected answer comes from a build macro, so one run covers only the kind of build it
    // was compiled in.
    EXPECT_EQ(opener_allows(config::opener_rules(), "http://127.0.0.1:43123/checkout/PAY1"), TALVORIN_LOOPBACK_FEED != 0);
}

}
