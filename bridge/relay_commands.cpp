/*
 * Builds the table that ties two command names to their handlers. Both are marked Async, and the
 * API base is resolved anew on each call.
 */
#include "avatar.h"
#include "commands.h"
#include "endpoints.h"
#include "relay.h"

namespace talvorin {

std::vector<CommandEntry> relay_commands()
{
    return {
        { "api_request", Execution::Async,
            [](CallContext const&, Json const& args, Reply reply) { api_request(args, resolve_api_base(), std::move(reply)); } },
        { "upload_avatar", Execution::Async,
            [](CallContext const&, Json const& args, Reply reply) { upload_avatar(args, resolve_api_base(), std::move(reply)); } },
    };
}

}
