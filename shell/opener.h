#pragma once

#include "result.h"

#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

// One https address pattern of the opener allow-list: either exactly `host`,
// or (`any_subdomain`) any host ending in "." + `host`, never `host` itself.
// Every path is allowed. A `loopback_checkout` rule instead admits exactly
// http://127.0.0.1:{port}/checkout/{number}: talvorin-sim's stand-in checkout
// page, for development builds only.
struct OpenerRule {
    std::string host;
    bool any_subdomain { false };
    bool loopback_checkout { false };
};

// The allow-list: checkout.{stripe}, *.{stripe}, www.{paypal}, *.{paypal},
// www.{web} and {web} itself; with `loopback_checkout` (development and test
// builds, never a packaged one) also the sim's checkout page on 127.0.0.1.
std::vector<OpenerRule> opener_allow_list(std::string_view stripe_domain, std::string_view paypal_domain,
    std::string_view web_domain, bool loopback_checkout = false);

// Whether the opener may open this address: https only, no user information,
// the default port, and a host matching one of the rules; or the loopback
// checkout page when a rule admits it.
bool opener_allows(std::vector<OpenerRule> const& rules, std::string_view url);

// Hands an allowed address to the desktop's default handler (xdg-open when
// present, GIO's default handler otherwise). Never called with an unchecked
// address.
Status launch_external(std::string const& url);

}
