/*
 * Decides whether a web address may be opened outside the program and hands it to the desktop. The
 * allow-list is built as lower-case host rules; a URL is then parsed by GLib, split by scheme, and
 * its lower-cased host compared with the rules. Plain http is answered only by the loopback check,
 * https only by the host rules. Launching consults no rules, so callers must ask for the decision
 * first.
 */
#include "opener.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace talvorin {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// http://127.0.0.1:{port}/checkout/{letters and digits}: nothing else on the
// loopback address (no other path, query, fragment or default port).
bool loopback_checkout(GUri* uri)
{
    char const* host = g_uri_get_host(uri);
    int port = g_uri_get_port(uri);
    // GLib reports −1 when the address names no port, so a missing port and port 0 both fail here.
    if (!host || std::string_view(host) != "127.0.0.1" || port <= 0 || port > 65535)
        return false;
    if (g_uri_get_userinfo(uri) || g_uri_get_query(uri) || g_uri_get_fragment(uri))
        return false;
    std::string_view path = g_uri_get_path(uri);
    constexpr std::string_view kPrefix = "/checkout/";
    if (!path.starts_with(kPrefix) || path.size() == kPrefix.size() || path.size() > kPrefix.size() + 64)
        return false;
    path.remove_prefix(kPrefix.size());
    // One slash, dot or percent sign in the remainder is enough to refuse the address.
    return std::all_of(path.begin(), path.end(), [](unsigned char c) { return std::isalnum(c); });
}

bool rule_matches(OpenerRule const& rule, std::string_view host)
{
    // Its host must not match as an ordinary rule, or https to the loopback host would be admitted
    // with any path.
    if (rule.loopback_checkout)
        return false;
    if (!rule.any_subdomain)
        return host == rule.host;
    // At least one character plus the dot must precede the rule's host, which also keeps the index
    // below from wrapping around.
    if (host.size() <= rule.host.size() + 1)
        return false;
    // With stripe.com, a.stripe.com has its dot at index 12 − 10 − 1 = 1 and matches;
    // evilstripe.com has an l at index 3 and does not.
    return host.ends_with(rule.host) && host[host.size() - rule.host.size() - 1] == '.'
        && host[0] != '.';
}

}

std::vector<OpenerRule> opener_allow_list(std::string_view stripe_domain, std::string_view paypal_domain,
    std::string_view web_domain, bool loopback_checkout)
{
    std::string stripe = lower(stripe_domain);
    std::string paypal = lower(paypal_domain);
    std::string web = lower(web_domain);
    std::vector<OpenerRule> rules {
        { "checkout." + stripe, false },
        { stripe, true },
        { "www." + paypal, false },
        { paypal, true },
        { "www." + web, false },
        { web, false },
    };
    if (loopback_checkout)
        rules.push_back({ "127.0.0.1", false, true });
    return rules;
}

bool opener_allows(std::vector<OpenerRule> const& rules, std::string_view url)
{
    std::string text(url);
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr), g_uri_unref);
    if (!uri)
        return false;
    char const* scheme = g_uri_get_scheme(uri.get());
    char const* host = g_uri_get_host(uri.get());
    if (scheme && lower(scheme) == "http")
        return std::any_of(rules.begin(), rules.end(), [](auto const& rule) { return rule.loopback_checkout; })
            && loopback_checkout(uri.get());
    if (!scheme || lower(scheme) != "https" || !host || !*host)
        return false;
    if (g_uri_get_userinfo(uri.get()))
        return false;
    int port = g_uri_get_port(uri.get());
    if (port != -1 && port != 443)
        return false;
    std::string host_name = lower(host);
    // Plain DNS names only: no escapes, IP literals with brackets or other oddities.
    if (!std::all_of(host_name.begin(), host_name.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }))
        return false;
    return std::any_of(rules.begin(), rules.end(), [&](auto const& rule) { return rule_matches(rule, host_name); });
}

Status launch_external(std::string const& url)
{
    GError* error = nullptr;
    if (std::unique_ptr<gchar, decltype(&g_free)> xdg_open(g_find_program_in_path("xdg-open"), g_free); xdg_open) {
        // No shell is involved: the URL is a single argument, whatever characters it holds.
        gchar* argv[] = { xdg_open.get(), const_cast<gchar*>(url.c_str()), nullptr };
        // Success means the process started; its exit status is not looked at. A failed start is
        // reported without trying GIO.
        if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error))
            return ok_status();
    } else if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        return ok_status();
    }
    // The message has to be read here because g_clear_error frees it.
    Error failure = make_error("open", error ? error->message : "unknown error");
    g_clear_error(&error);
    return failure;
}

}
