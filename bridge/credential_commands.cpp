/*
 * Exposes storing, loading and clearing a secret as three asynchronous bridge commands. Each
 * handler checks its arguments at once and answers a bad one directly; otherwise it hands a
 * closure over the credential store to the serial worker, together with the reply and the error to
 * give when the time limit passes. Results become JSON: null for a finished store or clear, and
 * text or null for a load.
 */
#include "args.h"
#include "commands.h"
#include "credential_store.h"
#include "serial_worker.h"

namespace talvorin {

namespace {

    // An empty secret stays an empty JSON string; null means that there is no item.
    Json to_json(std::optional<std::string> const& secret) { return secret ? Json(*secret) : Json(nullptr); }

    Result<Json> null_or_error(Status const& status)
    {
        return status ? Result<Json>(Json(nullptr)) : Result<Json>(status.error());
    }

}

std::vector<CommandEntry> credential_commands(std::shared_ptr<CredentialStore> store, std::chrono::milliseconds limit)
{
    // The step's prefix, as the store's own cut-off would have it.
    auto in_order = [limit](char const* step, std::function<Result<Json>()> work, Reply reply) {
        run_in_order(std::move(work), std::move(reply), limit, make_error(step, no_answer_within(limit)));
    };
    return {
        { "token_store", Execution::Async,
            [store, in_order](CallContext const&, Json const& args, Reply reply) {
                auto account = required_text(args, "token_store", "account");
                // Tests whether the argument was read, not whether it has text: an empty account
                // gets past here and is refused by store_token.
                if (!account)
                    return reply(account.error());
                auto secret = required_text(args, "token_store", "secret");
                if (!secret)
                    return reply(secret.error());
                // The closure owns its strings and a share of the store, because it can run after
                // this handler has returned and its args are gone.
                in_order(
                    "keyring store",
                    [store, account = std::move(*account), secret = std::move(*secret)] {
                        return null_or_error(store_token(*store, account, secret));
                    },
                    std::move(reply));
            } },
        { "token_load", Execution::Async,
            [store, in_order](CallContext const&, Json const& args, Reply reply) {
                auto account = required_text(args, "token_load", "account");
                if (!account)
                    return reply(account.error());
                in_order(
                    "keyring load",
                    [store, account = std::move(*account)] {
                        auto loaded = load_token(*store, account);
                        return loaded ? Result<Json>(to_json(*loaded)) : Result<Json>(loaded.error());
                    },
                    std::move(reply));
            } },
        { "token_clear", Execution::Async,
            [store, in_order](CallContext const&, Json const& args, Reply reply) {
                auto account = required_text(args, "token_clear", "account");
                if (!account)
                    return reply(account.error());
                in_order(
                    "keyring clear",
                    [store, account = std::move(*account)] { return null_or_error(clear_token(*store, account)); },
                    std::move(reply));
            } },
    };
}

std::vector<CommandEntry> credential_commands()
{
    // Shared by the tables built on later calls, so the store is created once per process.
    static std::shared_ptr<CredentialStore> const store = make_secret_service_store();
    return credential_commands(store);
}

}
