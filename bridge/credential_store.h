#pragma once

#include "command.h"
#include "result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

inline constexpr std::string_view CREDENTIAL_SERVICE = "com.talvorin.viewer.cn";

// A per-user secret store holding one secret per (service, account): the
// Secret Service on Linux; a keychain backend can implement the same three
// operations. Errors carry the store's own description, without a prefix.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Adds the item or replaces the secret of the existing one.
    virtual Status write(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // The stored bytes, or nothing when there is no item.
    virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view account) = 0;
    // Succeeds also when there was no item.
    virtual Status remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service through libsecret, in the default collection. A call
// that gets no answer within `timeout` (an unlock prompt left unanswered, a
// service that never replies) is cancelled and fails.
//
// Unlocking the keyring can mean a system prompt for its password, which a
// person has to notice, recall the password for and type; the call waits for
// that. Five minutes (the time sudo gives for typing a password) leaves room
// for it and still ends a call nobody will ever answer. The commands never
// wait on the main thread, so the windows stay responsive all the while.
inline constexpr std::chrono::milliseconds kKeyringTimeout = std::chrono::minutes(5);
std::unique_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds timeout = kKeyringTimeout);

// How a call cut off by the time limit is described.
std::string no_answer_within(std::chrono::milliseconds limit);

// The three commands' behaviour over any store, under CREDENTIAL_SERVICE:
// an empty account is refused ("keyring entry: ..."), other failures carry
// "keyring store: ", "keyring load: " or "keyring clear: ".
Status store_token(CredentialStore& store, std::string_view account, std::string_view secret);
// The secret as text, or nothing; stored bytes that are not UTF-8 are refused.
Result<std::optional<std::string>> load_token(CredentialStore& store, std::string_view account);
Status clear_token(CredentialStore& store, std::string_view account);

// token_store, token_load and token_clear over `store`. The arguments are
// read at once; the store is used off the main thread, one call at a time in
// arrival order (a store followed by a load sees the stored value), and the
// reply comes on the main thread. A call not answered within `limit` of its
// arrival fails with the step's prefix, even when the store ignores its own
// time limit.
std::vector<CommandEntry> credential_commands(
    std::shared_ptr<CredentialStore> store, std::chrono::milliseconds limit = kKeyringTimeout);

}
