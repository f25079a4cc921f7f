/*
 * Works out the HTTP base and the matching live-feed base, and offers them to the bridge as one
 * command, next to another that restarts the application. The live-feed base is derived from the
 * HTTP base, so an override in the environment moves both.
 */
#include "endpoints.h"

#include "commands.h"
#include "executable.h"
#include "web_domains.h"

#include <glib.h>

#include <cstdlib>

#ifndef TALVORIN_SERVICE_HOST
#    error "TALVORIN_SERVICE_HOST must be set by the build"
#endif

namespace talvorin {

std::string default_api_base()
{
    return "http://" TALVORIN_SERVICE_HOST "/api/vuvidere";
}

std::string fallback_ws_base()
{
    return std::string("wss://") + build::kWebHost + "/ws";
}

std::string resolve_api_base()
{
    char const* value = std::getenv(API_BASE_ENV);
    // The -1 makes GLib check up to the terminating NUL. An empty value passes and is returned as
    // it is, which later gives the fallback live-feed base.
    if (value && g_utf8_validate(value, -1, nullptr))
        return value;
    return default_api_base();
}

std::string ws_base_for(std::string_view api_base)
{
    auto separator = api_base.find("://");
    if (separator == std::string_view::npos)
        return fallback_ws_base();
    auto scheme = api_base.substr(0, separator);
    auto rest = api_base.substr(separator + 3);
    auto host = rest.substr(0, rest.find('/'));
    return std::string(scheme == "https" ? "wss" : "ws") + "://" + std::string(host) + "/ws";
}

Json endpoint_info(std::string const& api_base)
{
    // Json objects keep keys sorted, which is also the required order here.
    Json info = Json::object();
    info["apiBase"] = api_base;
    info["wsBase"] = ws_base_for(api_base);
    return info;
}

std::vector<CommandEntry> endpoint_commands(std::function<void()> request_exit)
{
    std::vector<CommandEntry> commands;
    commands.push_back({ "get_endpoints", Execution::Sync, [](CallContext const&, Json const&, Reply reply) {
                            reply(endpoint_info(resolve_api_base()));
                        } });
    commands.push_back({ "app_restart", Execution::Sync,
        [request_exit = std::move(request_exit)](CallContext const&, Json const&, Reply reply) {
            // A failure to start the new instance is ignored: the application
            // exits either way.
            (void)start_new_instance();
            // Answered before the exit is requested, so the caller's reply does not depend on what
            // the exit does.
            reply(Json(nullptr));
            request_exit();
        } });
    return commands;
}

}
