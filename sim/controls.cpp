// Test and demo controls under /__control/ (only with --controls, only from
// loopback). Each takes a JSON body and answers with the service envelope.
#include "app.h"

namespace sim {

namespace {

HttpResponse refused(std::string_view why) { return fail(400, codes::kBadRequest, why); }

// A value of another type is treated like a missing one, so callers fall back to their default or
// refuse.
std::optional<std::string> optional_text(Json const& body, char const* key)
{
    auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}

// Tries the controls one after another on the path segments and ends in a 404 when none fits. Two
// clocks are read once at the start: simulated time drives the matches, real time the tokens, feed
// refusals, flood, updates and refunds.
HttpResponse App::control(HttpRequest const& request, std::vector<std::string> const& path)
{
    auto now = sim_now();
    auto real = m_real();
    if (path.size() == 1 && path[0] == "state" && request.method == "GET") {
        Json counts = Json::object();
        // Tallies matches by list bucket; a bucket seen for the first time starts from 0, so empty
        // buckets do not appear at all.
        for (auto const& m : m_world.matches())
            counts[m_world.list_bucket(m, now)] = counts.value(m_world.list_bucket(m, now), 0) + 1;
        return ok(Json { { "simNow", iso_utc(now) }, { "simNowMs", now }, { "speed", m_options.speed },
            { "matches", counts }, { "feedClients", m_feed.client_count() }, { "framesSent", m_feed.frames_sent() },
            { "minVersion", m_updates.min_version() }, { "lastPayNo", m_commerce.last_pay_no() },
            { "lastRechargeNo", m_commerce.last_recharge_no() }, { "lastRefundNo", m_commerce.last_refund_no() },
            { "chaos", m_chaos ? Json(m_chaos->seed()) : Json(nullptr) } });
    }
    // The state query above is the only one answered to GET.
    if (request.method != "POST")
        return fail(405, codes::kMethodNotAllowed, "controls take POST");
    // An empty body stands for an empty object, so controls whose fields are all optional can be
    // called without one.
    auto parsed = request.body.empty() ? std::optional<Json>(Json::object()) : body_object(request);
    if (!parsed)
        return refused("body must be a JSON object");
    auto const& body = *parsed;
    // Segments past the end read as empty text, which lets the tests below look at p(1) or p(2)
    // without checking the length. The empty string is static because a reference to it is
    // returned.
    auto p = [&](size_t i) -> std::string const& {
        static std::string const empty;
        return i < path.size() ? path[i] : empty;
    };

    if (p(0) == "clock" && p(1) == "advance") {
        auto minutes = integer_field(body, "minutes").value_or(0);
        auto seconds = integer_field(body, "seconds").value_or(0);
        if (minutes < 0 || seconds < 0 || minutes > 7 * 24 * 60)
            return refused("minutes/seconds must be small non-negative integers");
        // Both parts add up in milliseconds: 90 minutes and 30 seconds advance the clock by
        // 5430000.
        m_clock.advance(minutes * 60000 + seconds * 1000);
        tick();
        // Reads the clock again, because now was taken before the advance.
        return ok(Json { { "simNow", iso_utc(sim_now()) } });
    }
    if (p(0) == "matches" && path.size() == 3) {
        // Looked up once for all match controls, so an unknown match is reported before an unknown
        // control name.
        auto* m = m_world.find(p(1));
        if (!m)
            return fail(404, codes::kNotFound, "no such match");
        auto const& what = p(2);
        if (what == "goal") {
            auto side = optional_text(body, "side").value_or("home");
            if (side != "home" && side != "away")
                return refused("side must be home or away");
            // Refusal is left to the world, which knows whether the match can take a goal.
            if (!m_world.force_goal(*m, side == "home", now))
                return refused("the match is not in play");
        } else if (what == "status") {
            // Only a literal true clears, and it wins over a status in the same body.
            if (bool_field(body, "clear") == true)
                m_world.force_status(*m, std::nullopt, std::nullopt, std::nullopt);
            else if (auto status = optional_text(body, "status"))
                m_world.force_status(*m, status, optional_text(body, "statusShort"), optional_text(body, "statusReason"));
            else
                return refused("status (text) or clear:true");
        } else if (what == "score") {
            auto home = integer_field(body, "home");
            auto away = integer_field(body, "away");
            if (bool_field(body, "clear") == true)
                m_world.correct_score(*m, std::nullopt);
            else if (home && away && *home >= 0 && *away >= 0 && *home < 100 && *away < 100)
                m_world.correct_score(*m, std::make_pair(static_cast<int>(*home), static_cast<int>(*away)));
            else
                return refused("home and away (0-99) or clear:true");
        } else if (what == "odds") {
            // Used only when shift is absent; a shift of the wrong type is refused, not replaced
            // by this default.
            double shift = 0.08;
            if (auto it = body.find("shift"); it != body.end()) {
                if (!it->is_number() || std::abs(it->get<double>()) > 0.5)
                    return refused("shift must be a number within ±0.5");
                shift = it->get<double>();
            }
            // A later move lets a test place two pushes a known time apart,
            // whatever the delay between its own calls.
            int64_t after = 0;
            if (body.contains("afterMs")) {
                auto ms = integer_field(body, "afterMs");
                if (!ms || *ms < 0 || *ms > 60'000)
                    return refused("afterMs must be 0-60000");
                after = *ms;
            }
            // The delay counts in simulated milliseconds: with now at 1000000 and afterMs 5000,
            // the move is dated 1005000.
            m_world.move_odds(*m, shift, now + after);
        } else if (what == "stale") {
            // Holds the prices as they were `minutes` ago until cleared.
            auto minutes = integer_field(body, "minutes");
            // As with the other match controls, clear is looked at first and any minutes beside it
            // are ignored.
            if (bool_field(body, "clear") == true)
                m_world.freeze_odds(*m, std::nullopt, now);
            else if (minutes && *minutes >= 0 && *minutes <= 24 * 60)
                m_world.freeze_odds(*m, *minutes, now);
            else
                return refused("minutes (0-1440) or clear:true");
        } else if (what == "tamper") {
            auto& o = m->overrides;
            // Clearing does not end the control: the fields below still apply, so one body can
            // drop the old overrides and set new ones. A field left out keeps its earlier
            // override.
            if (bool_field(body, "clear") == true) {
                o.raw_score.reset();
                o.raw_odds.reset();
                o.drop_fields.clear();
                o.empty_lists = false;
            }
            if (auto empty = bool_field(body, "emptyLists"))
                o.empty_lists = *empty;
            if (auto score = optional_text(body, "score"))
                o.raw_score = score;
            if (auto odds = optional_text(body, "odds"))
                o.raw_odds = odds;
            // Names are appended to those of earlier calls until a clear. Entries that are not
            // text are skipped, and id is never dropped, so the match can still be identified.
            if (auto it = body.find("dropFields"); it != body.end() && it->is_array())
                for (auto const& field : *it)
                    if (field.is_string() && field.get<std::string>() != "id")
                        o.drop_fields.push_back(field.get<std::string>());
            // The overrides are written directly into the match, so the world has to be told of
            // the change.
            m_world.mark_dirty(*m);
        } else {
            return fail(404, codes::kNotFound, "unknown match control");
        }
        // Runs before the reply is built, so the reply shows the match as the tick leaves it.
        tick();
        return ok(m_world.match_json(*m, now));
    }
    if (p(0) == "rate-limit" && path.size() == 1) {
        // Without a count, one is assumed; 0 is accepted as well.
        auto count = integer_field(body, "count").value_or(1);
        if (count < 0 || count > 100000)
            return refused("count must be 0-100000");
        // The range check above keeps this narrowing to int from losing anything.
        m_throttle.remaining = static_cast<int>(count);
        // Stays empty when the body gives no retryAfter, which also replaces a value from an
        // earlier call.
        m_throttle.retry_after = integer_field(body, "retryAfter");
        m_throttle.where = optional_text(body, "where").value_or("header");
        if (m_throttle.where != "header" && m_throttle.where != "body" && m_throttle.where != "data"
            && m_throttle.where != "none")
            return refused("where must be header, body, data or none");
        return ok(Json { { "remaining", m_throttle.remaining } });
    }
    if (p(0) == "tokens" && path.size() == 2) {
        // A missing account is passed on as empty text.
        auto account = optional_text(body, "account").value_or("");
        size_t count = 0;
        if (p(1) == "expire")
            count = m_auth.expire_access(account, real);
        else if (p(1) == "revoke")
            count = m_auth.revoke(account);
        else
            return fail(404, codes::kNotFound, "unknown token control");
        tick();
        return ok(Json { { "affected", count } });
    }
    if (p(0) == "feed" && p(1) == "refuse") {
        // Keeps the feed down while the API answers: current connections
        // close and new ones are refused for `seconds` (0 lifts it).
        auto seconds = integer_field(body, "seconds");
        if (!seconds || *seconds < 0 || *seconds > 24 * 3600)
            return refused("seconds (0-86400)");
        // Stored as a moment in real time: 30 seconds become real + 30000. Advancing the simulated
        // clock therefore does not shorten the refusal.
        m_feed_refused_until = *seconds == 0 ? 0 : real + *seconds * 1000;
        // Counted before closing, since close_all removes each client from the hub and the count
        // would then be 0.
        auto count = m_feed.client_count();
        if (*seconds > 0)
            m_feed.close_all();
        return ok(Json { { "dropped", count }, { "refusedForSeconds", *seconds } });
    }
    if (p(0) == "feed" && p(1) == "flood") {
        // Bad input for the viewer: `perSecond` more frames (0 stops), and a
        // followed live match whose every field changes in every frame.
        auto rate = integer_field(body, "perSecond");
        if (!rate || *rate < 0 || *rate > 100000)
            return refused("perSecond (0-100000)");
        auto churn = optional_text(body, "churn").value_or("");
        // Empty text means that no match is churned; a name that is given must exist.
        if (!churn.empty() && !m_world.find(churn))
            return fail(404, codes::kNotFound, "no such match");
        m_flood.per_second = static_cast<int>(*rate);
        m_flood.churn = churn;
        // Starts the frame accounting afresh, so nothing owed under an earlier rate is carried
        // into the new one.
        m_flood.last_ms = real;
        m_flood.owed = 0;
        return ok(Json { { "perSecond", *rate }, { "churn", churn.empty() ? Json(nullptr) : Json(churn) } });
    }
    if (p(0) == "feed" && p(1) == "drop") {
        auto count = m_feed.client_count();
        // Sets no refusal period, so clients may connect again at once, unlike after feed/refuse.
        m_feed.close_all();
        return ok(Json { { "dropped", count } });
    }
    if (p(0) == "update") {
        if (p(1) == "min-version") {
            auto version = optional_text(body, "minVersion");
            // Takes 1 to 40 bytes of text.
            if (!version || version->empty() || version->size() > 40)
                return refused("minVersion (text)");
            m_updates.set_min_version(*version);
            return ok(Json { { "minVersion", *version } });
        }
        if (p(1) == "publish") {
            auto version = optional_text(body, "version");
            if (!version)
                return refused("version (text)");
            // Entries that are not text are skipped, and a missing or malformed list is passed on
            // as an empty one.
            std::vector<std::string> targets;
            if (auto it = body.find("targets"); it != body.end() && it->is_array())
                for (auto const& t : *it)
                    if (t.is_string())
                        targets.push_back(t.get<std::string>());
            auto published = m_updates.publish(*version, optional_text(body, "notes").value_or(""),
                optional_text(body, "file").value_or(""), targets, real);
            // The reason for a failed publication comes from the update service and is passed on
            // as it is.
            if (!published)
                return refused(published.error().message);
            return ok(*published);
        }
        if (p(1) == "withdraw") {
            m_updates.withdraw();
            return ok(nullptr);
        }
        return fail(404, codes::kNotFound, "unknown update control");
    }
    // The word last becomes an empty number, which set_payment_state and set_recharge_paid take as
    // the most recently created one.
    auto target = [&](std::string const& id) { return id == "last" ? std::string() : id; };
    if (p(0) == "payments" && path.size() == 3 && p(2) == "state") {
        // Without a state the payment is marked paid, so an empty body is enough for the usual
        // case.
        auto state = optional_text(body, "state").value_or("PAID");
        // "failReason": a text replaces the service's reason, null sends none.
        std::optional<std::string> reason;
        // Three cases reach confirm_payment: no field keeps the default reason, text replaces it,
        // and anything else becomes empty text, which is sent as null.
        if (auto it = body.find("failReason"); it != body.end())
            reason = it->is_string() ? it->get<std::string>() : std::string();
        if (!m_commerce.set_payment_state(target(p(1)), state, reason))
            return refused("no such payment, or state not PAID/FAILED/CLOSED");
        return ok(nullptr);
    }
    if (p(0) == "channels" && path.size() == 1) {
        // Flags missing from the body arrive empty, and set_channels leaves those settings as they
        // are.
        m_commerce.set_channels(bool_field(body, "content"), bool_field(body, "recharge"), bool_field(body, "instantContent"));
        return ok(nullptr);
    }
    if (p(0) == "predictions" && path.size() == 3 && p(2) == "sold-out") {
        // An empty body marks the analysis sold out; lifting the mark takes an explicit false.
        if (!m_commerce.set_sold_out(p(1), bool_field(body, "soldOut").value_or(true)))
            return fail(404, codes::kNotFound, "no such analysis");
        return ok(nullptr);
    }
    if (p(0) == "orders" && path.size() == 3 && p(2) == "owner") {
        auto account = optional_text(body, "account");
        if (!account || !m_commerce.set_order_owner(p(1), *account))
            return refused("account (text) of an existing order");
        return ok(nullptr);
    }
    if (p(0) == "orders" && path.size() == 3 && p(2) == "refund-limit") {
        auto cents = integer_field(body, "cents");
        // Only a given amount is checked; a missing one is passed on empty, not as 0.
        if (cents && *cents < 0)
            return refused("cents must not be negative");
        if (!m_commerce.set_refund_limit(p(1), cents))
            return refused("no such order");
        return ok(nullptr);
    }
    if (p(0) == "orders" && path.size() == 3 && p(2) == "refunded") {
        auto cents = integer_field(body, "cents");
        if (cents && *cents < 0)
            return refused("cents must not be negative");
        // Dated in real time, like the orders themselves.
        if (!m_commerce.mark_refunded(p(1), cents, real))
            return refused("no such paid order");
        return ok(nullptr);
    }
    if (p(0) == "recharges" && path.size() == 3 && p(2) == "paid") {
        if (!m_commerce.set_recharge_paid(target(p(1))))
            return refused("no such recharge");
        return ok(nullptr);
    }
    if (p(0) == "refunds" && path.size() == 3 && p(2) == "settle") {
        // Defaults to EXECUTED with an empty comment, so an empty body settles the refund.
        if (!m_commerce.settle_refund(target(p(1)), optional_text(body, "status").value_or("EXECUTED"),
                optional_text(body, "comment").value_or(""), real))
            return refused("no such refund application, or status not EXECUTING/EXECUTED/FAILED");
        return ok(nullptr);
    }
    if (p(0) == "orders" && path.size() == 3 && p(2) == "refund-window") {
        auto minutes = integer_field(body, "untilMinutes");
        if (!minutes)
            return refused("untilMinutes (integer, may be negative)");
        // Counted from the present real time, and a negative number puts the end in the past: -5
        // gives real - 300000, a window that ended five minutes ago.
        if (!m_commerce.set_refund_window(p(1), real + *minutes * 60000))
            return refused("no such order");
        return ok(nullptr);
    }
    if (p(0) == "wallet" && path.size() == 1) {
        auto account = optional_text(body, "account");
        // The name has to be checked here, because set_wallet accepts whatever it is given and
        // always reports success.
        if (!account || !m_auth.find(*account))
            return refused("account (an existing user name)");
        auto cents = integer_field(body, "cents");
        if (cents && *cents < 0)
            return refused("cents must not be negative");
        // Missing cents take the wallet away, while 0 leaves an open but empty one.
        m_commerce.set_wallet(*account, cents);
        return ok(nullptr);
    }
    return fail(404, codes::kNotFound, "unknown control");
}

}
