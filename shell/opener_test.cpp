#include "opener.h"

#include <gtest/gtest.h>

using namespace talvorin;

namespace {

struct OpenerCase {
    char const* url;
    bool allowed;
};

class OpenerAllowList : public testing::TestWithParam<OpenerCase> { };

TEST_P(OpenerAllowList, Decides)
{
    static auto const rules = opener_allow_list("stripe.com", "paypal.com", "talvorin.example");
    EXPECT_EQ(opener_allows(rules, GetParam().url), GetParam().allowed) << GetParam().url;
}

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

}
