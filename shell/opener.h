#pragma once

#include "result.h"

#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

// One https address pattern of the opener allow-list: either exactly `host`,
// or (`any_subdomain`) any host ending in "." + `host`, never `host` itself.
// Every path is allowed.
struct OpenerRule {
    std::string host;
    bool any_subdomain { false };
};

// The allow-list: checkout.{stripe}, *.{stripe}, www.{paypal}, *.{paypal},
// www.{web} and {web} itself.
std::vector<OpenerRule> opener_allow_list(std::string_view stripe_domain, std::string_view paypal_domain,
    std::string_view web_domain);

// Whether the opener may open this address: https only, no user information,
// the default port, and a host matching one of the rules.
bool opener_allows(std::vector<OpenerRule> const& rules, std::string_view url);

// Hands an allowed address to the desktop's default handler (xdg-open when
// present, GIO's default handler otherwise). Never called with an unchecked
// address.
Status launch_external(std::string const& url);

}
