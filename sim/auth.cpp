/*
 * Validates sign-up data, hashes passwords with libsodium and keeps accounts and token sessions in
 * memory. A registration body goes through registration_problem, which fills a Registration for
 * add_account to store; check_password later turns a login into the stored username that
 * open_session expects. Three maps then share the state: m_sessions owns the sessions by id, while
 * m_access and m_refresh lead from a token back to that id. They have to change together, so
 * ending a session goes through drop_session. The caller passes the current time in milliseconds,
 * while the lifetimes are held in seconds.
 */
#include "auth.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sodium.h>

namespace sim {

namespace {

std::string lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "昵称" is 6 bytes but has
// length 2.
size_t utf8_length(std::string const& text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string trim(std::string text)
{
    auto not_space = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
    // base() of the reverse iterator points just past the last non-space character, so the erase
    // takes only the trailing blanks. For text that was all blanks, the string is already empty
    // here and nothing happens.
    text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
    return text;
}

bool valid_email(std::string const& email)
{
    auto at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos)
        return false;
    auto dot = email.find('.', at + 2);
    if (dot == std::string::npos || dot + 1 >= email.size())
        return false;
    return std::none_of(email.begin(), email.end(), [](unsigned char c) { return std::isspace(c) || c < 0x20; });
}

bool valid_date(std::string const& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // The digits are checked before std::stoi runs, as it would throw on text that doesn't start
    // with a number.
    for (size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 })
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    int year = std::stoi(text.substr(0, 4));
    int month = std::stoi(text.substr(5, 2));
    int day = std::stoi(text.substr(8, 2));
    // February is given 29 days here; the leap-year test below then turns down 1900-02-29 but lets
    // 2000-02-29 through.
    static constexpr int kDays[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

}

std::string random_token(size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // The encoded length includes the terminating NUL: 32 bytes need 44 characters of room, and
    // the resize below cuts the string to the 43 visible ones.
    std::string out(sodium_base64_encoded_len(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The result is a self-contained string holding salt and cost settings, so check_password needs
// nothing else to verify it. An empty string means hashing failed, for instance for lack of
// memory.
std::string hash_password(std::string const& password)
{
    char stored[crypto_pwhash_STRBYTES];
    // Interactive work factor with a small memory cost: the simulation runs
    // many sign-ins in tests on a small machine.
    if (crypto_pwhash_str(stored, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            8 * 1024 * 1024)
        != 0)
        return {};
    return stored;
}

std::optional<std::string> registration_problem(Json const& body, Registration& out)
{
    auto username = text_field(body, "username");
    auto nickname = text_field(body, "nickname");
    auto email = text_field(body, "email");
    auto password = text_field(body, "password");
    auto birth = text_field(body, "birthDate");
    auto region = text_field(body, "residenceRegion");
    if (!username || !nickname || !email || !password || !birth || !region)
        return "注册信息不完整";
    // The fields are copied before they are checked, so `out` is meaningful only when no reason is
    // returned. The password is not trimmed, since blanks in it count.
    out.username = trim(*username);
    out.nickname = trim(*nickname);
    out.email = trim(*email);
    out.password = *password;
    out.birth_date = *birth;
    out.region = *region;
    if (out.username.size() < 3 || out.username.size() > 32
        || !std::all_of(out.username.begin(), out.username.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '_';
           }))
        return "用户名需为 3–32 位字母、数字或下划线";
    if (out.nickname.empty() || utf8_length(out.nickname) > 30)
        return "昵称需为 1–30 个字符";
    if (!valid_email(out.email))
        return "邮箱格式不正确";
    if (out.password.size() < 6 || out.password.size() > 128)
        return "密码至少 6 位";
    if (!valid_date(out.birth_date))
        return "出生日期格式不正确";
    static constexpr char const* kRegions[] = { "HK", "MO", "TW", "OTHER" };
    if (std::none_of(std::begin(kRegions), std::end(kRegions), [&](char const* r) { return out.region == r; }))
        return "常住国家/地区不正确";
    if (bool_field(body, "termsAccepted") != true)
        return "请先同意隐私政策与平台服务协议";
    return std::nullopt;
}

AuthStore::AuthStore(int64_t access_ttl_s, int64_t refresh_ttl_s)
    : m_access_ttl(access_ttl_s)
    , m_refresh_ttl(refresh_ttl_s)
{
}

// Uniqueness ignores ASCII case, and empty e-mails never clash. Accounts are compared in stored
// order, so an earlier e-mail match is reported even if a later account has the same username.
AuthStore::RegisterOutcome AuthStore::add_account(Registration const& r)
{
    for (auto const& account : m_accounts) {
        if (lower(account.username) == lower(r.username))
            return RegisterOutcome::UsernameTaken;
        if (!r.email.empty() && lower(account.email) == lower(r.email))
            return RegisterOutcome::EmailTaken;
    }
    m_accounts.push_back(Account { r.username, r.nickname, r.email, hash_password(r.password), r.birth_date,
        r.region, {} });
    return RegisterOutcome::Created;
}

std::optional<std::string> AuthStore::check_password(std::string const& account, std::string const& password) const
{
    auto wanted = lower(trim(account));
    for (auto const& a : m_accounts) {
        if (lower(a.username) != wanted && lower(a.email) != wanted)
            continue;
        // The first account that matches decides; a wrong password ends the search. The stored
        // spelling is returned because sessions, find and revoke compare usernames exactly.
        if (crypto_pwhash_str_verify(a.password_hash.c_str(), password.data(), password.size()) == 0)
            return a.username;
        return std::nullopt;
    }
    return std::nullopt;
}

// The session must already exist, because the m_sessions[session] lookup would otherwise create a
// blank one.
std::string AuthStore::issue_access(uint64_t session, int64_t now_ms)
{
    auto token = random_token();
    m_access[token] = Access { session, now_ms + m_access_ttl * 1000 };
    auto& list = m_sessions[session].access_tokens;
    list.push_back(token);
    // A session keeps only its few newest access tokens alive.
    if (list.size() > 8) {
        // The list is in order of issue, so the front is the oldest: a ninth token pushes out the
        // first. Both the map entry and the list entry must go.
        m_access.erase(list.front());
        list.erase(list.begin());
    }
    return token;
}

TokenPair AuthStore::open_session(std::string const& username, int64_t now_ms)
{
    uint64_t id = m_next_session++;
    auto& session = m_sessions[id];
    session.username = username;
    session.refresh_token = random_token();
    session.refresh_expires_ms = now_ms + m_refresh_ttl * 1000;
    m_refresh[session.refresh_token] = id;
    auto access = issue_access(id, now_ms);
    return TokenPair { access, m_sessions[id].refresh_token, m_access_ttl };
}

// Only a new access token is issued; the refresh deadline set in open_session is not extended. An
// expired refresh token takes its whole session down, including access tokens still running.
std::optional<TokenPair> AuthStore::refresh(std::string const& refresh_token, int64_t now_ms)
{
    auto it = m_refresh.find(refresh_token);
    if (it == m_refresh.end())
        return std::nullopt;
    auto id = it->second;
    if (m_sessions[id].refresh_expires_ms <= now_ms) {
        drop_session(id);
        return std::nullopt;
    }
    auto access = issue_access(id, now_ms);
    return TokenPair { access, refresh_token, m_access_ttl };
}

std::optional<std::string> AuthStore::user_for(std::string const& access_token, int64_t now_ms) const
{
    auto it = m_access.find(access_token);
    // A token is already refused in the millisecond it expires, which lets expire_access take
    // effect at the very time it is given.
    if (it == m_access.end() || it->second.expires_ms <= now_ms)
        return std::nullopt;
    auto session = m_sessions.find(it->second.session);
    if (session == m_sessions.end())
        return std::nullopt;
    return session->second.username;
}

// Expiry isn't checked, so signing out also works with an access token that has run out but is
// still in the map.
bool AuthStore::close_session(std::string const& access_token)
{
    auto it = m_access.find(access_token);
    if (it == m_access.end())
        return false;
    drop_session(it->second.session);
    return true;
}

void AuthStore::drop_session(uint64_t id)
{
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return;
    for (auto const& token : it->second.access_tokens)
        m_access.erase(token);
    m_refresh.erase(it->second.refresh_token);
    // The session goes last because its strings are the keys for the two erasures above.
    m_sessions.erase(it);
}

size_t AuthStore::expire_access(std::string const& username, int64_t now_ms)
{
    size_t count = 0;
    for (auto& [token, access] : m_access) {
        auto const& session = m_sessions[access.session];
        if (username.empty() || session.username == username) {
            // The minimum keeps tokens that ran out earlier from being moved forward to now. They
            // are still counted in the result.
            access.expires_ms = std::min(access.expires_ms, now_ms);
            ++count;
        }
    }
    return count;
}

size_t AuthStore::revoke(std::string const& username)
{
    // The ids are gathered first, since drop_session erases from m_sessions and would invalidate
    // the iterator of a loop over it.
    std::vector<uint64_t> doomed;
    for (auto const& [id, session] : m_sessions)
        if (username.empty() || session.username == username)
            doomed.push_back(id);
    for (auto id : doomed)
        drop_session(id);
    return doomed.size();
}

// Matches the exact spelling, unlike check_password. The pointer leads into m_accounts, so don't
// hold it across add_account or restore, which can move or replace the elements.
Account* AuthStore::find(std::string const& username)
{
    for (auto& a : m_accounts)
        if (a.username == username)
            return &a;
    return nullptr;
}

Account const* AuthStore::find(std::string const& username) const
{
    return const_cast<AuthStore*>(this)->find(username);
}

// Replaces the whole account list but leaves sessions and tokens as they are.
void AuthStore::restore(std::vector<Account> accounts) { m_accounts = std::move(accounts); }

}
