#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "http.h"

namespace sim {

struct Account {
    std::string username;
    std::string nickname;
    std::string email;
    std::string password_hash; // libsodium crypto_pwhash_str; the password itself is never kept
    std::string birth_date;
    std::string region;
    std::string avatar_url;
};

struct TokenPair {
    std::string access_token;
    std::string refresh_token;
    int64_t expires_in_s = 0;
};

struct Registration {
    std::string username;
    std::string nickname;
    std::string email;
    std::string password;
    std::string birth_date;
    std::string region;
};

// Checks the registration body; returns the Chinese reason when it is refused.
std::optional<std::string> registration_problem(Json const& body, Registration& out);

// Accounts and sessions. Token lifetimes run on the wall clock (the viewer
// computes expiry from its own clock), not on the simulated one.
class AuthStore {
public:
    AuthStore(int64_t access_ttl_s, int64_t refresh_ttl_s);

    enum class RegisterOutcome { Created, UsernameTaken, EmailTaken };
    RegisterOutcome add_account(Registration const&);

    // The username of the account that `account` (user name or e-mail) and the
    // password identify.
    std::optional<std::string> check_password(std::string const& account, std::string const& password) const;

    TokenPair open_session(std::string const& username, int64_t now_ms);
    // A new access token for the session the refresh token belongs to. The
    // refresh token itself stays valid: both viewer windows hold a copy of it.
    std::optional<TokenPair> refresh(std::string const& refresh_token, int64_t now_ms);
    std::optional<std::string> user_for(std::string const& access_token, int64_t now_ms) const;
    // Ends the session of this access token (its refresh token too).
    bool close_session(std::string const& access_token);

    // Test controls: make access tokens run out now, or forget sessions.
    // An empty username means every account.
    size_t expire_access(std::string const& username, int64_t now_ms);
    size_t revoke(std::string const& username);

    Account* find(std::string const& username);
    Account const* find(std::string const& username) const;
    std::vector<Account> const& accounts_for_saving() const { return m_accounts; }
    void restore(std::vector<Account> accounts);

    int64_t access_ttl() const { return m_access_ttl; }

private:
    struct Session {
        std::string username;
        std::string refresh_token;
        int64_t refresh_expires_ms = 0;
        std::vector<std::string> access_tokens;
    };
    struct Access {
        uint64_t session = 0;
        int64_t expires_ms = 0;
    };
    std::string issue_access(uint64_t session, int64_t now_ms);
    void drop_session(uint64_t id);

    int64_t m_access_ttl;
    int64_t m_refresh_ttl;
    std::vector<Account> m_accounts;
    std::map<uint64_t, Session> m_sessions;
    std::unordered_map<std::string, Access> m_access;
    std::unordered_map<std::string, uint64_t> m_refresh;
    uint64_t m_next_session = 1;
};

// 32 random bytes from the system's generator, URL-safe Base64 without padding.
std::string random_token(size_t bytes = 32);
std::string hash_password(std::string const& password);

}
