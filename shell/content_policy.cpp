/*
 * Assembles the content policy text and the two kinds of source it is built from, origins and
 * script hashes. content_policy gathers the connect sources in a list without duplicates, then
 * joins them with the hashes into one header value. The three functions share no state.
 */
#include "content_policy.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace talvorin {

std::string content_policy(PolicyHosts const& hosts, std::vector<std::string> const& script_hashes)
{
    std::vector<std::string> connect { "'self'" };
    // Drops empty and repeated sources, so a build without an update origin, or one whose origin
    // is already listed, needs no special case below.
    auto add = [&](std::string source) {
        if (!source.empty() && std::find(connect.begin(), connect.end(), source) == connect.end())
            connect.push_back(std::move(source));
    };
    for (auto const& domain : hosts.web_domains) {
        add("https://" + domain);
        add("https://www." + domain);
    }
    add("http://" + hosts.service_host);
    if (hosts.loopback_feed)
        add("ws://127.0.0.1:*");
    add("ws://" + hosts.service_host);
    for (auto const& domain : hosts.web_domains)
        add("wss://www." + domain);
    // The interface fetches the update policy document from the update base.
    add(hosts.update_origin);

    std::string script_src = "'self'";
    for (auto const& hash : script_hashes)
        script_src += " " + hash;

    std::string connect_src;
    for (auto const& source : connect)
        connect_src += (connect_src.empty() ? "" : " ") + source;

    // script-src has no 'unsafe-inline', so an inline script runs only if its hash is listed.
    return "default-src 'self'; "
           "script-src " + script_src + "; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob:; "
           "connect-src " + connect_src + "; "
           "worker-src 'self' blob:; "
           "font-src 'self' data:";
}

std::string origin_of(std::string_view url)
{
    auto separator = url.find("://");
    if (separator == std::string_view::npos || separator == 0)
        return {};
    std::string scheme(url.substr(0, separator));
    // The unsigned char parameter matters: tolower is undefined for negative values.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    auto rest = url.substr(separator + 3);
    auto host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.empty())
        return {};
    return scheme + "://" + std::string(host);
}

// The hash covers the exact bytes, so it must be taken from the final text, after any placeholders
// are filled in.
std::string sha256_source(std::string_view script)
{
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<guchar const*>(script.data()), static_cast<gssize>(script.size()));
    guint8 digest[32];
    // Passes the buffer's capacity in and receives the number of bytes written, 32 for SHA-256.
    // Reading the digest closes the checksum to further updates.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum.get(), digest, &length);
    std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(digest, length), g_free);
    return "'sha256-" + std::string(encoded.get()) + "'";
}

}
