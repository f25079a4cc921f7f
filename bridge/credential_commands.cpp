#include "args.h"
#include "commands.h"
#include "credential_store.h"

namespace talvorin {

namespace {

    CredentialStore& platform_store()
    {
        static auto store = make_secret_service_store();
        return *store;
    }

    Json to_json(std::optional<std::string> const& secret) { return secret ? Json(*secret) : Json(nullptr); }

}

std::vector<CommandEntry> credential_commands()
{
    return {
        { "token_store", Execution::Sync,
            [](CallContext const&, Json const& args, Reply reply) {
                auto account = required_text(args, "token_store", "account");
                if (!account)
                    return reply(account.error());
                auto secret = required_text(args, "token_store", "secret");
                if (!secret)
                    return reply(secret.error());
                auto stored = store_token(platform_store(), *account, *secret);
                reply(stored ? Result<Json>(Json(nullptr)) : Result<Json>(stored.error()));
            } },
        { "token_load", Execution::Sync,
            [](CallContext const&, Json const& args, Reply reply) {
                auto account = required_text(args, "token_load", "account");
                if (!account)
                    return reply(account.error());
                auto loaded = load_token(platform_store(), *account);
                reply(loaded ? Result<Json>(to_json(*loaded)) : Result<Json>(loaded.error()));
            } },
        { "token_clear", Execution::Sync,
            [](CallContext const&, Json const& args, Reply reply) {
                auto account = required_text(args, "token_clear", "account");
                if (!account)
                    return reply(account.error());
                auto cleared = clear_token(platform_store(), *account);
                reply(cleared ? Result<Json>(Json(nullptr)) : Result<Json>(cleared.error()));
            } },
    };
}

}
