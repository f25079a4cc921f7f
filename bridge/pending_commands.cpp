// TEMPORARY stand-ins until the relay and credential-store commands land:
// every call is rejected. Deleted when the real tables are merged.
#include "commands.h"

namespace talvorin {

namespace {

CommandEntry unavailable(std::string name, Execution execution)
{
    return { name, execution, [name](CallContext const&, Json const&, Reply reply) {
                reply(Error { name + ": not available" });
            } };
}

}

std::vector<CommandEntry> relay_commands()
{
    return { unavailable("api_request", Execution::Async), unavailable("upload_avatar", Execution::Async) };
}

std::vector<CommandEntry> credential_commands()
{
    return { unavailable("token_store", Execution::Sync), unavailable("token_load", Execution::Sync),
        unavailable("token_clear", Execution::Sync) };
}

}
