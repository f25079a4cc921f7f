#pragma once

#include "command.h"

#include <string>
#include <string_view>

namespace talvorin {

// The environment variable that overrides the API base.
inline constexpr char API_BASE_ENV[] = "TALVOR_API_BASE";

// "http://{service host}/api/vuvidere" (build setting TALVORIN_SERVICE_HOST).
std::string default_api_base();

// "wss://{web host}/ws", the web host being "www." + the first public domain.
std::string fallback_ws_base();

// The API base: TALVOR_API_BASE verbatim when set to valid UTF-8 (empty
// included), DEFAULT_API_BASE otherwise. Read afresh on every call.
std::string resolve_api_base();

// The live-feed base derived from an API base: "wss" for exactly "https",
// "ws" for any other scheme, the host span kept as written, path "/ws";
// FALLBACK_WS_BASE when the base has no "://".
std::string ws_base_for(std::string_view api_base);

// EndpointInfo {apiBase, wsBase}, keys in that order.
Json endpoint_info(std::string const& api_base);

}
