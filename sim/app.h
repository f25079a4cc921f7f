#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "auth.h"
#include "chaos.h"
#include "clock.h"
#include "commerce.h"
#include "feed_hub.h"
#include "http.h"
#include "options.h"
#include "updates.h"
#include "world.h"

namespace sim {

// The whole simulated service behind one call per request. Single-threaded:
// the server calls it from its one I/O thread, so nothing here locks.
class App {
public:
    using RealClock = std::function<int64_t()>;

    App(Options const& options, std::optional<MinisignKey> key, RealClock clock);

    void set_public_base(std::string base);
    HttpResponse handle(HttpRequest const& request);

    // Live feed glue. `feed_open` refuses (false) a token that is not valid.
    FeedHub& feed() { return m_feed; }
    bool feed_open(FeedHub::ClientId id, std::string const& token);
    void feed_text(FeedHub::ClientId id, std::string_view text);
    void feed_closed(FeedHub::ClientId id) { m_feed.remove(id); }
    // While the feed/refuse control holds, feed upgrades are answered 503.
    bool feed_refused() const { return m_real() < m_feed_refused_until; }

    // Accounts, wallets and orders for --data-dir (sessions are not kept).
    Json saved_state() const;
    talvorin::Status restore_state(Json const& saved);

    // Moves the simulation to the current time and pushes what changed.
    void tick();

    World& world() { return m_world; }
    Commerce& commerce() { return m_commerce; }
    AuthStore& auth() { return m_auth; }
    Updates& updates() { return m_updates; }
    int64_t sim_now() const { return m_clock.now(m_real()); }
    int64_t real_now() const { return m_real(); }

private:
    HttpResponse route(HttpRequest const& request);
    void persist();
    HttpResponse api(HttpRequest const& request, std::vector<std::string> const& path);
    HttpResponse auth_route(HttpRequest const& request, std::string const& action);
    HttpResponse avatar(HttpRequest const& request, std::string const& user);
    HttpResponse match_route(std::string const& user, std::vector<std::string> const& path,
        std::map<std::string, std::string> const& query);
    HttpResponse commerce_route(HttpRequest const& request, std::string const& user,
        std::vector<std::string> const& path, std::map<std::string, std::string> const& query);
    HttpResponse control(HttpRequest const& request, std::vector<std::string> const& path);
    std::optional<HttpResponse> throttled();
    // A feed frame as it goes out: damaged under --chaos.
    FeedHub::Frame outgoing(FeedUpdate& update);
    // Keeps the world's time texts on the wall clock's timeline.
    void sync_timeline() { m_world.set_client_offset(sim_now() - m_real()); }

    Options m_options;
    RealClock m_real;
    SimClock m_clock;
    World m_world;
    AuthStore m_auth;
    Commerce m_commerce;
    Updates m_updates;
    FeedHub m_feed;
    std::optional<Chaos> m_chaos;
    std::string m_public_base;
    struct Image {
        std::string type;
        std::string bytes;
    };
    std::unordered_map<std::string, Image> m_avatars; // by file name

    struct Throttle {
        int remaining = 0;
        std::optional<int64_t> retry_after;
        std::string where = "header"; // header, body, data or none
    } m_throttle;
    int64_t m_feed_refused_until = 0; // wall-clock ms
    // The feed flood (`feed/flood`): extra frames per real second over the
    // followed live matches; every other one goes to the churned match.
    struct Flood {
        int per_second = 0;
        std::string churn;
        int64_t last_ms = 0; // wall clock
        double owed = 0;
        uint64_t serial = 0;
        size_t next = 0;
    } m_flood;
    std::vector<FeedUpdate> flood_frames(int64_t now, int64_t real);
};

}
