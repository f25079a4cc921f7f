#include "build_config.h"

#include <sstream>

namespace talvorin::config {

namespace {

std::vector<std::string> split_list(std::string const& list)
{
    std::vector<std::string> items;
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

}

PolicyHosts policy_hosts()
{
    return { TALVORIN_SERVICE_HOST, split_list(TALVORIN_WEB_DOMAINS), origin_of(TALVORIN_UPDATE_BASE),
        TALVORIN_LOOPBACK_FEED != 0 };
}

std::vector<OpenerRule> opener_rules()
{
    auto domains = split_list(TALVORIN_WEB_DOMAINS);
    return opener_allow_list(TALVORIN_STRIPE_DOMAIN, TALVORIN_PAYPAL_DOMAIN, domains.empty() ? "" : domains.front());
}

}
