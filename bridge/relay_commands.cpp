#include "avatar.h"
#include "commands.h"
#include "relay.h"

#include <glib.h>

#include <cstdlib>

namespace talvorin {

namespace {

// The API base: TALVOR_API_BASE verbatim when set and valid UTF-8, the
// built-in default otherwise. Read afresh for every call.
std::string current_api_base()
{
    char const* value = std::getenv("TALVOR_API_BASE");
    if (value && g_utf8_validate(value, -1, nullptr))
        return value;
    return std::string("http://") + TALVORIN_SERVICE_HOST + "/api/vuvidere";
}

}

std::vector<CommandEntry> relay_commands()
{
    return {
        { "api_request", Execution::Async,
            [](CallContext const&, Json const& args, Reply reply) { api_request(args, current_api_base(), std::move(reply)); } },
        { "upload_avatar", Execution::Async,
            [](CallContext const&, Json const& args, Reply reply) { upload_avatar(args, current_api_base(), std::move(reply)); } },
    };
}

}
