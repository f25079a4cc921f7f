#include "credential_store.h"

#include "utf8_lossy.h"

namespace talvorin {

namespace {

    // The store refuses empty attributes, so an entry for an empty account
    // cannot exist; libsecret would accept one, hence the check here.
    Status open_entry(std::string_view account)
    {
        if (account.empty())
            return make_error("keyring entry", "the account name is empty");
        // Attribute values are C strings in the store: a NUL would cut the name
        // short and address another account's item.
        if (account.find('\0') != std::string_view::npos)
            return make_error("keyring entry", "the account name contains a NUL character");
        return ok_status();
    }

}

Status store_token(CredentialStore& store, std::string_view account, std::string_view secret)
{
    if (auto entry = open_entry(account); !entry)
        return entry;
    auto written = store.write(CREDENTIAL_SERVICE, account, secret);
    if (!written)
        return make_error("keyring store", written.error().message);
    return ok_status();
}

Result<std::optional<std::string>> load_token(CredentialStore& store, std::string_view account)
{
    if (auto entry = open_entry(account); !entry)
        return entry.error();
    auto read = store.read(CREDENTIAL_SERVICE, account);
    if (!read)
        return make_error("keyring load", read.error().message);
    if (*read && !is_valid_utf8(**read))
        return make_error("keyring load", "the stored secret is not valid UTF-8");
    return std::move(*read);
}

Status clear_token(CredentialStore& store, std::string_view account)
{
    if (auto entry = open_entry(account); !entry)
        return entry;
    auto removed = store.remove(CREDENTIAL_SERVICE, account);
    if (!removed)
        return make_error("keyring clear", removed.error().message);
    return ok_status();
}

}
