/*
 * Answers the HTTP requests and the live feed of a simulated match service. handle brings the
 * timeline up to date, lets route pick the area by the first path segments, then damages and saves
 * where the options ask for it. Requests under the API prefix pass the throttle, then
 * authentication, and end in the match, account or commerce handlers. The feed runs beside this:
 * feed_open admits a connection, feed_text answers new subscriptions, and tick publishes updates
 * and refuses connections whose token has ended. Two clocks are in use: real time for tokens and
 * payments, simulated time for matches.
 */
#include "app.h"

#include <sodium.h>

#include "multipart.h"
#include "persistence.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr char kApiPrefix[] = "api";
// 2 MiB, or 2097152 bytes; a file of exactly this size still passes.
constexpr size_t kAvatarLimit = 2 * 1024 * 1024;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

HttpResponse method_not_allowed() { return fail(405, codes::kMethodNotAllowed, "请求方法不支持"); }

HttpResponse match_missing() { return fail(404, codes::kNotFound, "比赛不存在"); }

Json token_json(TokenPair const& pair)
{
    return Json { { "accessToken", pair.access_token }, { "refreshToken", pair.refresh_token },
        { "expiresIn", pair.expires_in_s }, { "tokenType", "Bearer" } };
}

}

// The initialisers build on each other: m_clock reads m_real, m_world takes the start of m_clock,
// and m_commerce is given m_world. C++ initialises members in the order the class declares them,
// so the declarations must keep that order.
App::App(Options const& options, std::optional<MinisignKey> key, RealClock clock)
    : m_options(options)
    , m_real(std::move(clock))
    , m_clock(m_real(), options.speed)
    , m_world(options.seed, options.matches, m_clock.start())
    , m_auth(options.token_ttl_s, options.refresh_ttl_s)
    , m_commerce(m_world, options.seed, options.pay_base, options.auto_pay_s * 1000)
    , m_updates(options.update_dir, std::move(key), options.min_version)
{
    Registration demo { options.demo_account, "演示用户", "demo@talvorin.example", options.demo_password, "1990-01-01",
        "OTHER" };
    m_auth.add_account(demo);
    m_commerce.open_account(options.demo_account, true);
    if (options.chaos_seed)
        m_chaos.emplace(*options.chaos_seed);
}

// base is copied for the first uses and moved only in the last, so the move has to stay at the
// end. With the checkout option on, payment links lead to this server's own `/checkout/` page.
void App::set_public_base(std::string base)
{
    m_public_base = base;
    if (m_options.checkout)
        m_commerce.set_pay_base(base + "/checkout/");
    m_updates.set_public_base(std::move(base));
}

// Each refused request uses up one of remaining: with 2, two API calls get status 429 and the
// third goes through.
std::optional<HttpResponse> App::throttled()
{
    if (m_throttle.remaining <= 0)
        return std::nullopt;
    --m_throttle.remaining;
    Json body;
    body["code"] = codes::kRateLimited;
    body["message"] = "请求过于频繁，请稍后再试";
    body["data"] = nullptr;
    HttpResponse response;
    response.status = 429;
    // The wait hint goes to one place only, chosen by where: a header, the top level of the body
    // or its data. Any other value leaves it out. The body is serialised afterwards so that the
    // hint is included.
    if (m_throttle.retry_after) {
        auto seconds = *m_throttle.retry_after;
        if (m_throttle.where == "header")
            response.headers.emplace_back("Retry-After", std::to_string(seconds));
        else if (m_throttle.where == "body")
            body["retryAfter"] = seconds;
        else if (m_throttle.where == "data")
            body["data"] = Json { { "retryAfter", seconds } };
    }
    response.body = body.dump();
    return response;
}

HttpResponse App::handle(HttpRequest const& request)
{
    sync_timeline();
    auto response = route(request);
    // Chaos damages the service's data, never the way in: sign-in and token
    // refresh stay whole, and so do errors and everything outside the API.
    if (m_chaos) {
        // path[2] is the segment after the two prefix parts, so `/api/vuvidere/matches` goes
        // through m_chaos and `/api/vuvidere/auth/login` does not.
        auto path = split_path(request.path);
        if (path.size() > 2 && path[0] == kApiPrefix && path[1] == "vuvidere" && path[2] != "auth")
            response = m_chaos->response(std::move(response), request.method + " " + request.path + "?" + request.query);
    }
    // Anything but a read may have changed what --data-dir keeps.
    if (!m_options.data_dir.empty() && request.method != "GET" && response.status < 500)
        persist();
    return response;
}

// A failed write is only reported on stderr; the request that caused it has already been carried
// out and keeps its answer.
void App::persist()
{
    auto written = write_state(m_options.data_dir, saved_state());
    if (!written)
        std::fprintf(stderr, "talvorin-sim: %s\n", written.error().message.c_str());
}

// The keys and the version number here must match what restore_state reads. Open sessions and
// avatar images are not written.
Json App::saved_state() const
{
    Json accounts = Json::array();
    for (auto const& a : m_auth.accounts_for_saving())
        accounts.push_back(Json { { "username", a.username }, { "nickname", a.nickname }, { "email", a.email },
            { "passwordHash", a.password_hash }, { "birthDate", a.birth_date }, { "region", a.region },
            { "avatarUrl", a.avatar_url } });
    return Json { { "version", 1 }, { "accounts", accounts }, { "commerce", m_commerce.save() } };
}

// The accounts are read into a local list first, so unreadable ones are refused before anything
// has changed. m_auth is replaced only after the commerce part has been restored.
talvorin::Status App::restore_state(Json const& saved)
{
    std::vector<Account> accounts;
    // at throws on a missing key and the conversions throw on a wrong type; both end in the one
    // error below.
    try {
        if (saved.at("version") != 1)
            return talvorin::make_error("data dir", "state file of another version");
        for (auto const& a : saved.at("accounts"))
            accounts.push_back(Account { a.at("username"), a.at("nickname"), a.at("email"), a.at("passwordHash"),
                a.at("birthDate"), a.at("region"), a.at("avatarUrl") });
    } catch (Json::exception const&) {
        return talvorin::make_error("data dir", "the state file's accounts are unreadable");
    }
    auto commerce = saved.find("commerce");
    if (commerce == saved.end() || !m_commerce.restore(*commerce))
        return talvorin::make_error("data dir", "the state file's orders and wallets are unreadable");
    // A saved demo account is kept as it was, password hash included. If the file has none, for
    // instance because it was saved under another demo name, the one already in m_auth is copied
    // into the list before that list is handed over.
    bool has_demo = false;
    for (auto const& a : accounts)
        has_demo = has_demo || a.username == m_options.demo_account;
    auto demo = m_auth.find(m_options.demo_account);
    if (!has_demo && demo)
        accounts.push_back(*demo);
    m_auth.restore(std::move(accounts));
    m_commerce.open_account(m_options.demo_account, true);
    return talvorin::ok_status();
}

HttpResponse App::route(HttpRequest const& request)
{
    auto path = split_path(request.path);
    if (path.empty())
        return plain(200, "text/plain; charset=utf-8", "talvorin-sim\n");
    // The throttle covers the whole API, sign-in included, and is asked before any token is
    // checked. Update files, avatars and the controls are not throttled.
    if (path.size() >= 2 && path[0] == kApiPrefix && path[1] == "vuvidere") {
        if (auto limited = throttled())
            return *limited;
        return api(request, std::vector<std::string>(path.begin() + 2, path.end()));
    }
    if (path[0] == "update" && path.size() >= 3 && path[1] == "viewer-cn") {
        if (request.method != "GET")
            return plain(405, "text/plain", "method not allowed\n");
        if (path.size() == 3 && path[2] == "manifest.json")
            return m_updates.manifest();
        if (path.size() == 3 && path[2] == "policy.json")
            return m_updates.policy();
        if (path.size() == 4 && path[2] == "files")
            return m_updates.archive(path[3]);
        return plain(404, "text/plain", "not found\n");
    }
    // Any method other than GET falls through to the 404 at the end.
    if (path[0] == "avatars" && path.size() == 2 && request.method == "GET") {
        auto it = m_avatars.find(path[1]);
        if (it == m_avatars.end())
            return plain(404, "text/plain", "not found\n");
        return plain(200, it->second.type, it->second.bytes);
    }
    // This answers a plain request to the feed's path; feed clients enter through feed_open.
    if (path[0] == "ws" && path.size() == 2 && path[1] == "feed")
        return plain(426, "text/plain", "websocket upgrade required\n");
    if (path[0] == "checkout" && path.size() == 2) {
        // The stand-in checkout page: only when asked for, only for loopback peers.
        if (!m_options.checkout || !request.from_loopback)
            return not_found();
        if (request.method == "GET")
            return m_commerce.checkout_page(path[1], m_real());
        return request.method == "POST" ? m_commerce.checkout_pay(path[1], m_real()) : method_not_allowed();
    }
    if (path[0] == "__control") {
        // The controls exist only when asked for, and only for loopback peers.
        if (!m_options.controls || !request.from_loopback)
            return not_found();
        return control(request, std::vector<std::string>(path.begin() + 1, path.end()));
    }
    return not_found();
}

HttpResponse App::api(HttpRequest const& request, std::vector<std::string> const& path)
{
    if (path.empty())
        return not_found();
    // Handled before the token check, since these calls are how a client gets a token in the first
    // place.
    if (path[0] == "auth" && path.size() == 2)
        return auth_route(request, path[1]);
    auto token = bearer_token(request.authorization);
    std::optional<std::string> user;
    if (token)
        user = m_auth.user_for(*token, m_real());
    // Comes before the rest of the path is looked at, so an unknown path without a valid token
    // gives unauthorized rather than not found.
    if (!user)
        return unauthorized();
    auto query = parse_query(request.query);
    if (path[0] == "users" && path.size() == 3 && path[1] == "me" && path[2] == "avatar") {
        if (request.method != "POST")
            return method_not_allowed();
        return avatar(request, *user);
    }
    if (path[0] == "users" && path.size() == 2 && path[1] == "me") {
        if (request.method != "GET")
            return method_not_allowed();
        auto const* account = m_auth.find(*user);
        if (!account)
            return unauthorized();
        return ok(Json { { "username", account->username }, { "nickname", account->nickname },
            { "email", account->email }, { "avatarUrl", account->avatar_url },
            { "residenceRegion", account->region } });
    }
    if (path[0] == "matches") {
        if (request.method != "GET")
            return method_not_allowed();
        return match_route(*user, path, query);
    }
    return commerce_route(request, *user, path, query);
}

HttpResponse App::auth_route(HttpRequest const& request, std::string const& action)
{
    // An unknown action is refused before the method is checked, so it gives not found for GET and
    // POST alike.
    if (action != "login" && action != "register" && action != "refresh" && action != "logout")
        return not_found();
    if (request.method != "POST")
        return method_not_allowed();
    auto now = m_real();
    // Logout is settled before the body is read because it needs only the bearer token; a request
    // without a JSON body is fine.
    if (action == "logout") {
        auto token = bearer_token(request.authorization);
        if (!token || !m_auth.close_session(*token))
            return unauthorized();
        return ok(nullptr);
    }
    auto body = body_object(request);
    if (!body)
        return bad_request("请求体需为 JSON 对象");
    if (action == "login") {
        auto account = text_field(*body, "account");
        auto password = text_field(*body, "password");
        if (!account || !password)
            return bad_request("account / password");
        // Wrong credentials are answered with HTTP status 200, and the failure is told by the code
        // passed to fail. The same holds for taken names and e-mail addresses below.
        auto user = m_auth.check_password(*account, *password);
        if (!user)
            return fail(200, codes::kBadCredentials, "账号或密码错误");
        return ok(token_json(m_auth.open_session(*user, now)));
    }
    if (action == "register") {
        Registration registration;
        // registration_problem fills registration while it checks the body, so the struct is to be
        // used only when no problem comes back.
        if (auto problem = registration_problem(*body, registration))
            return fail(400, codes::kBadRequest, *problem);
        switch (m_auth.add_account(registration)) {
        case AuthStore::RegisterOutcome::UsernameTaken:
            return fail(200, codes::kAccountTaken, "用户名已被占用");
        case AuthStore::RegisterOutcome::EmailTaken:
            return fail(200, codes::kAccountTaken, "该邮箱已被注册");
        case AuthStore::RegisterOutcome::Created:
            break;
        }
        // Reached only for Created; the other outcomes have returned, so a taken name does not
        // open a commerce account a second time.
        m_commerce.open_account(registration.username, false);
        return ok(Json { { "username", registration.username } });
    }
    auto refresh = text_field(*body, "refreshToken");
    if (!refresh || refresh->empty())
        return bad_request("refreshToken");
    auto pair = m_auth.refresh(*refresh, now);
    if (!pair)
        return unauthorized();
    return ok(token_json(*pair));
}

HttpResponse App::avatar(HttpRequest const& request, std::string const& user)
{
    auto boundary = multipart_boundary(request.content_type);
    if (!boundary)
        return bad_request("需要 multipart/form-data 表单");
    auto parts = parse_multipart(request.body, *boundary);
    if (!parts)
        return bad_request("表单格式不正确");
    FormPart const* file = nullptr;
    // If several parts are named file, the last one counts.
    for (auto const& part : *parts)
        if (part.name == "file")
            file = &part;
    if (!file)
        return bad_request("缺少 file 字段");
    if (file->data.size() > kAvatarLimit)
        return fail(200, codes::kAvatarSize, "头像不能超过 2MB");
    // The declared type must be one of the two and the bytes must agree.
    bool png = file->content_type == "image/png" && starts_with(file->data, "\x89PNG\r\n\x1a\n");
    // Compares the first three bytes; a PNG sent as image/jpeg fails both tests and is refused.
    bool jpeg = file->content_type == "image/jpeg" && starts_with(file->data, "\xFF\xD8\xFF");
    if (!png && !jpeg)
        return fail(200, codes::kAvatarType, "头像仅支持 JPG / PNG");
    // Each upload gets a new random name, so the older image stays reachable at its old address.
    // The suffix follows the checked type, not the client's file name.
    auto name = random_token(12) + (png ? ".png" : ".jpg");
    m_avatars[name] = Image { file->content_type, file->data };
    // set_public_base has to have run by now, or the address lacks its host part.
    auto url = m_public_base + "/avatars/" + name;
    if (auto* account = m_auth.find(user))
        account->avatar_url = url;
    return ok(Json { { "avatarUrl", url } });
}

// The user name is not used: the replies depend on the match, the query and simulated time.
HttpResponse App::match_route(
    std::string const&, std::vector<std::string> const& path, std::map<std::string, std::string> const& query)
{
    auto now = sim_now();
    auto get = [&](char const* key) -> std::optional<std::string> {
        auto it = query.find(key);
        return it == query.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // Three outcomes: the fallback when the key is absent, the number when it is within lo to hi,
    // and nothing when it is malformed or out of range. So without pageSize the list uses 20,
    // while `pageSize=201` is refused, not cut to 200.
    auto bounded = [&](char const* key, int64_t fallback, int64_t lo, int64_t hi) -> std::optional<int64_t> {
        auto v = get(key);
        if (!v)
            return fallback;
        auto n = parse_int(*v);
        if (!n || *n < lo || *n > hi)
            return std::nullopt;
        return n;
    };
    if (path.size() == 1) {
        auto status = get("status").value_or("");
        if (!status.empty() && status != "IN_PLAY" && status != "NS" && status != "FINISHED")
            return bad_request("status");
        auto size = bounded("pageSize", 20, 1, 200);
        if (!size)
            return bad_request("pageSize");
        auto page = bounded("pageNum", 1, 1, 100000);
        if (!page)
            return bad_request("pageNum");
        return ok(m_world.list(status, static_cast<int>(*size), static_cast<int>(*page), now));
    }
    auto* match = m_world.find(path[1]);
    if (!match)
        return match_missing();
    if (path.size() == 2)
        return ok(m_world.match_json(*match, now));
    if (path.size() != 3)
        return not_found();
    auto const& resource = path[2];
    if (resource == "odds") {
        auto scope = get("scope").value_or("main");
        auto books = get("bookmakers").value_or("main");
        if ((scope != "all" && scope != "main") || (books != "all" && books != "main"))
            return bad_request(scope != "all" && scope != "main" ? "scope" : "bookmakers");
        return ok(m_world.odds(*match, now, scope == "all", books == "all"));
    }
    if (resource == "opening-snapshot")
        return ok(m_world.opening_snapshot(*match, now));
    if (resource == "ht-snapshot")
        return ok(m_world.ht_snapshot(*match, now));
    if (resource == "odds-history") {
        auto limit = bounded("limit", 100, 1, 500);
        if (!limit)
            return bad_request("limit");
        auto main_only = get("mainOnly").value_or("false");
        if (main_only != "true" && main_only != "false")
            return bad_request("mainOnly");
        return ok(m_world.odds_history(*match, now, static_cast<int>(*limit), main_only == "true"));
    }
    if (resource == "h2h")
        return ok(m_world.h2h(*match));
    if (resource == "goal-timing") {
        if (!bounded("window", 30, 1, 100))
            return bad_request("window");
        return ok(m_world.goal_timing(*match));
    }
    if (resource == "events")
        return ok(m_world.events(*match, now));
    if (resource == "live-stats")
        return ok(m_world.live_stats(*match, now, false));
    if (resource == "statistics")
        return ok(m_world.live_stats(*match, now, true));
    if (resource == "recent-form")
        return ok(m_world.recent_form(*match));
    if (resource == "lineups")
        return ok(m_world.lineups(*match, now));
    if (resource == "intel-brief")
        return ok(m_world.intel_brief(*match, now));
    return not_found();
}

// m_commerce gets simulated time where a call concerns a prediction and real time where it
// concerns a payment or refund; buying with gold and creating a payment take both. Each branch
// checks the method before it parses the body.
HttpResponse App::commerce_route(HttpRequest const& request, std::string const& user,
    std::vector<std::string> const& path, std::map<std::string, std::string> const& query)
{
    auto const& method = request.method;
    auto sim = sim_now();
    auto real = m_real();
    auto body = [&]() { return body_object(request); };
    auto n = path.size();
    if (path[0] == "gold" && n == 1)
        return method == "GET" ? m_commerce.gold(user) : method_not_allowed();
    if (path[0] == "predictions") {
        if (n == 1)
            return method == "GET" ? m_commerce.list(user, query, sim) : method_not_allowed();
        // Must come before the plain two-segment case, which would take `unlock-coupons` for a
        // prediction id.
        if (n == 2 && path[1] == "unlock-coupons")
            return method == "GET" ? m_commerce.coupons(user) : method_not_allowed();
        if (n == 2)
            return method == "GET" ? m_commerce.detail(user, path[1], sim) : method_not_allowed();
        if (n == 3 && path[2] == "unlock")
            return method == "POST" ? m_commerce.unlock_free(user, path[1], sim) : method_not_allowed();
        if (n == 3 && path[2] == "unlock-with-coupon") {
            if (method != "POST")
                return method_not_allowed();
            auto b = body();
            return b ? m_commerce.unlock_with_coupon(user, path[1], *b, sim) : bad_request("请求体需为 JSON 对象");
        }
        return not_found();
    }
    if (path[0] == "orders") {
        if (n == 1 && method == "GET")
            return m_commerce.orders(user, query);
        if (n == 1 && method == "POST") {
            auto b = body();
            return b ? m_commerce.buy_with_gold(user, *b, sim, real) : bad_request("请求体需为 JSON 对象");
        }
        if (n == 1)
            return method_not_allowed();
        // n == 1 has returned above, so path[1] exists. The fixed word is tested before the branch
        // that takes path[1] as an order id.
        if (path[1] == "content-payments") {
            if (n == 2) {
                if (method != "POST")
                    return method_not_allowed();
                auto b = body();
                return b ? m_commerce.create_payment(user, *b, sim, real) : bad_request("请求体需为 JSON 对象");
            }
            if (n == 4 && path[3] == "confirm")
                return method == "POST" ? m_commerce.confirm_payment(user, path[2], real) : method_not_allowed();
            return not_found();
        }
        if (n == 3 && path[2] == "refund-applications") {
            if (method == "GET")
                return m_commerce.refund_applications(user, path[1]);
            if (method != "POST")
                return method_not_allowed();
            auto b = body();
            return b ? m_commerce.apply_refund(user, path[1], *b, real) : bad_request("请求体需为 JSON 对象");
        }
        return not_found();
    }
    if (path[0] == "wallet" && n >= 2 && path[1] == "recharges") {
        if (n == 2) {
            if (method != "POST")
                return method_not_allowed();
            auto b = body();
            return b ? m_commerce.create_recharge(user, *b, real) : bad_request("请求体需为 JSON 对象");
        }
        if (n == 4 && path[3] == "capture")
            return method == "POST" ? m_commerce.capture_recharge(user, path[2], real) : method_not_allowed();
        return not_found();
    }
    return not_found();
}

// On false the connection has not been added to m_feed. An accepted one is stored with its token,
// because tick checks the token again on each run.
bool App::feed_open(FeedHub::ClientId id, std::string const& token)
{
    if (token.empty() || !m_auth.user_for(token, m_real()))
        return false;
    m_feed.add(id, token);
    return true;
}

void App::feed_text(FeedHub::ClientId id, std::string_view text)
{
    auto added = m_feed.receive(id, text);
    auto now = sim_now();
    sync_timeline();
    // A new subscriber hears the current state of live matches at once.
    for (auto const& match_id : added) {
        if (auto const* m = m_world.find(match_id))
            for (auto& update : m_world.snapshot_updates(*m, now))
                m_feed.send(id, outgoing(update));
    }
}

// Moves the text out of update, so each update can be sent once. The result is a shared immutable
// string, which lets one frame serve several subscribers without copies.
FeedHub::Frame App::outgoing(FeedUpdate& update)
{
    if (m_chaos)
        update.text = m_chaos->frame(update.text, update.match_id);
    return std::make_shared<std::string const>(std::move(update.text));
}

void App::tick()
{
    sync_timeline();
    for (auto& update : m_world.advance(sim_now()))
        m_feed.publish(update.match_id, outgoing(update));
    for (auto& update : flood_frames(sim_now(), m_real()))
        m_feed.publish(update.match_id, outgoing(update));
    // Connections whose token was revoked or ran out are told so and closed.
    auto real = m_real();
    for (auto const& [id, token] : m_feed.tokens())
        if (!m_auth.user_for(token, real))
            m_feed.refuse(id);
}

// Turns the rate into a number of updates for this tick and carries the fraction over: at 30 per
// second and 50 ms between ticks 1.5 are owed, so one goes out now, 0.5 stays, and the next tick
// sends two.
std::vector<FeedUpdate> App::flood_frames(int64_t now, int64_t real)
{
    std::vector<FeedUpdate> out;
    if (m_flood.per_second <= 0)
        return out;
    // What a stalled loop owes is not paid in one burst: at most one second's worth.
    double owed = m_flood.owed + m_flood.per_second * static_cast<double>(real - m_flood.last_ms) / 1000.0;
    // At 50 per second a pause of 10 s would owe 500; the cap makes it 50.
    owed = std::min(owed, static_cast<double>(m_flood.per_second));
    m_flood.last_ms = real;
    std::vector<Match const*> live;
    Match const* churned = nullptr;
    for (auto const& id : m_feed.followed()) {
        auto const* m = m_world.find(id);
        if (!m)
            continue;
        auto status = m_world.state(*m, now).status;
        if (status != "IN_PLAY" && status != "PAUSED")
            continue;
        // The churn match is kept out of live so that the round robin does not pick it as well.
        if (id == m_flood.churn)
            churned = m;
        else
            live.push_back(m);
    }
    if (live.empty() && !churned) {
        // With no followed match in play or paused the debt is dropped; otherwise it would burst
        // out as soon as one appears.
        m_flood.owed = 0;
        return out;
    }
    auto count = static_cast<int64_t>(owed);
    m_flood.owed = owed - static_cast<double>(count);
    for (int64_t i = 0; i < count; ++i) {
        // With both kinds present every odd turn goes to the churn match, so it gets about half.
        // If live is empty it takes all turns, which also keeps the modulo below from dividing by
        // zero.
        bool churn_turn = churned && (i % 2 == 1 || live.empty());
        // serial grows with each churn update, while the others get 0. next survives between
        // calls, so the rotation goes on where it stopped.
        auto frames = churn_turn ? m_world.flood_updates(*churned, now, ++m_flood.serial)
                                 : m_world.flood_updates(*live[m_flood.next++ % live.size()], now, 0);
        for (auto& frame : frames)
            out.push_back(std::move(frame));
    }
    return out;
}

}
