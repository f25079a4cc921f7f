#include "build_config.h"

#include "web_domains.h"

namespace talvorin::config {

PolicyHosts policy_hosts()
{
    return { TALVORIN_SERVICE_HOST, { build::kWebDomains.begin(), build::kWebDomains.end() },
        origin_of(TALVORIN_UPDATE_BASE), TALVORIN_LOOPBACK_FEED != 0 };
}

std::vector<OpenerRule> opener_rules()
{
    // Development and test builds run against talvorin-sim on loopback, and so
    // may open its stand-in checkout page; packaged builds never do.
    return opener_allow_list(TALVORIN_STRIPE_DOMAIN, TALVORIN_PAYPAL_DOMAIN, build::kWebDomains.front(),
        TALVORIN_LOOPBACK_FEED != 0);
}

}
