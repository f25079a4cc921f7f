#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

// The hosts the content policy names, all fixed at build time.
struct PolicyHosts {
    std::string service_host;             // host[:port] of the service server
    std::vector<std::string> web_domains; // the service's public web-site domains
    std::string update_origin;            // origin of the update base ("" for none)
    // Development and test builds only: the page may open WebSockets on the
    // loopback address (talvorin-sim's live feed). Release builds never let a
    // page reach local services.
    bool loopback_feed { false };
};

// The Content-Security-Policy sent with every markup document. Directives in a
// fixed order; `script_hashes` are quoted hash sources ("'sha256-…'") of the
// scripts the shell injects, appended to script-src.
std::string content_policy(PolicyHosts const& hosts, std::vector<std::string> const& script_hashes);

// "scheme://host[:port]" of an absolute URL, lower-cased scheme; "" when the
// text has no "://" or no host.
std::string origin_of(std::string_view url);

// The quoted CSP hash source of a script text: "'sha256-" + base64 + "'".
std::string sha256_source(std::string_view script);

}
