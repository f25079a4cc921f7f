// What every flow shares: users and their wallets and coupons, the order book,
// the numbering of records, and saving and restoring it all (--data-dir).
#include "commerce.h"

#include <algorithm>
#include <cstdio>

namespace sim {

// Turns cents into text with grouped thousands and two decimals. 128850 splits into 1288 and 50; a
// comma goes in wherever a multiple of three digits is left, here after the 1, giving "1,288.50".
// The sign is taken off first and put back last, so -5 becomes "-0.05".
std::string Commerce::gold_text(int64_t cents)
{
    bool negative = cents < 0;
    int64_t value = negative ? -cents : cents;
    // Group thousands by appending (string::insert trips a GCC 12 -Wrestrict false positive at -O3).
    std::string digits = std::to_string(value / 100);
    std::string whole;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            whole += ',';
        whole += digits[i];
    }
    auto hundredths = static_cast<int>(value % 100);
    std::string fraction { '.', static_cast<char>('0' + hundredths / 10), static_cast<char>('0' + hundredths % 10) };
    return (negative ? "-" : "") + whole + fraction;
}

// Calling this again for the same user changes nothing: a coupon or a set wallet, even one at
// zero, marks the account as opened. Only the demo account gets a wallet here; for others it stays
// unset, which save keeps distinct from a balance of 0.
void Commerce::open_account(std::string const& name, bool demo)
{
    auto& u = user(name);
    if (!u.coupons.empty() || u.wallet_cents)
        return;
    u.coupons.push_back(Coupon { next_no("CP"), "新人免费解锁券", 2 });
    if (demo) {
        u.wallet_cents = 128850;
        u.coupons.push_back(Coupon { next_no("CP"), "", 1 });
    }
}

// Creates the user on first use, so this never fails to find one. The reference stays good while
// other users are added, but not across restore, which replaces the whole map.
Commerce::UserState& Commerce::user(std::string const& name) { return m_users[name]; }

// Appends an order and returns a reference into the vector. The next order may move the storage,
// so neither this reference nor a pointer from find_order should be kept across another call. The
// reason goes by the count before adding: the first order gets one, the second does not.
Commerce::Order& Commerce::record_order(
    std::string const& name, Prediction const& p, int64_t price_cents, char const* channel, int64_t real_now)
{
    Order order;
    order.order_no = next_no(std::string_view(channel) == "GOLD" ? "GO" : "CO");
    order.user = name;
    order.prediction_id = p.id;
    order.price_cents = price_cents;
    order.channel = channel;
    order.pay_ms = real_now;
    order.refund_until_ms = real_now + 7 * kDay;
    // Every other order names why a refund may be asked for; the rest leave the viewer's default.
    order.refund_reason = m_orders.size() % 2 ? "" : "分析正文与数据选项不一致";
    m_orders.push_back(std::move(order));
    return m_orders.back();
}

Commerce::Order* Commerce::find_order(std::string const& order_no)
{
    auto it = std::find_if(m_orders.begin(), m_orders.end(), [&](Order const& o) { return o.order_no == order_no; });
    return it == m_orders.end() ? nullptr : &*it;
}

// The serial alone makes a number unique; the suffix follows from seed and serial, so the same
// seed gives the same numbers. Prefix GO, serial 7 and suffix 42 make "GO0000070042". Past six
// digits the serial simply grows longer.
std::string Commerce::next_no(char const* prefix)
{
    // Serial plus a seeded suffix: unique, readable, and not a bare counter.
    ++m_serial;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%06llu%04llu", prefix, static_cast<unsigned long long>(m_serial),
        static_cast<unsigned long long>(hash_of({ m_seed, m_serial }) % 10000));
    return buffer;
}

// Records are written as plain lists without field names, so the position of each value is the
// file format, and restore must read the same order. Unset optional values become null. The serial
// is saved so that numbers are not handed out twice after a restart.
Json Commerce::save() const
{
    Json users = Json::object();
    for (auto const& [name, u] : m_users) {
        Json coupons = Json::array();
        for (auto const& c : u.coupons)
            coupons.push_back({ c.coupon_no, c.template_name, c.remaining });
        users[name] = Json { { "unlocked", u.unlocked },
            { "wallet", u.wallet_cents ? Json(*u.wallet_cents) : Json(nullptr) }, { "coupons", coupons } };
    }
    Json orders = Json::array();
    for (auto const& o : m_orders)
        orders.push_back(Json { o.order_no, o.user, o.prediction_id, o.price_cents, o.channel, o.status, o.pay_ms,
            o.refund_until_ms, o.refund_reason, o.refund_ms ? Json(*o.refund_ms) : Json(nullptr),
            o.refund_cents ? Json(*o.refund_cents) : Json(nullptr),
            o.refund_limit_cents ? Json(*o.refund_limit_cents) : Json(nullptr) });
    Json refunds = Json::array();
    for (auto const& r : m_refunds)
        refunds.push_back(Json { r.refund_no, r.order_no, r.status, r.amount_cents, r.review_comment, r.fail_reason });
    Json payments = Json::array();
    for (auto const& [no, p] : m_payments)
        payments.push_back(Json { p.pay_no, p.user, p.prediction_id, p.price_cents, p.created_ms, p.state, p.settled });
    Json recharges = Json::array();
    for (auto const& [no, r] : m_recharges)
        recharges.push_back(Json { r.order_no, r.user, r.amount_cents, r.created_ms, r.state });
    // Only the sold counts of predictions are kept, by id; restore puts them back onto predictions
    // that already exist.
    Json sold = Json::object();
    for (auto const& p : m_predictions)
        sold[p.id] = p.sold_count;
    return Json { { "users", users }, { "orders", orders }, { "refunds", refunds }, { "payments", payments },
        { "recharges", recharges }, { "serial", m_serial }, { "sold", sold } };
}

bool Commerce::restore(Json const& saved)
{
    // Read everything first; apply only a state file that reads whole.
    std::map<std::string, UserState> users_read;
    std::vector<Order> orders_read;
    std::vector<RefundApplication> refunds_read;
    std::map<std::string, Payment> payments_read;
    std::map<std::string, Recharge> recharges_read;
    std::map<std::string, int64_t> sold;
    uint64_t serial = 0;
    // A missing key, a short record or a value of the wrong type throws one of the library's
    // exceptions. All of them end in false, with the current state untouched.
    try {
        for (auto const& [name, u] : saved.at("users").items()) {
            UserState state;
            state.unlocked = u.at("unlocked").get<std::set<std::string>>();
            if (!u.at("wallet").is_null())
                state.wallet_cents = u.at("wallet").get<int64_t>();
            for (auto const& c : u.at("coupons"))
                state.coupons.push_back(Coupon { c.at(0), c.at(1), c.at(2) });
            users_read[name] = std::move(state);
        }
        for (auto const& o : saved.at("orders")) {
            Order order;
            order.order_no = o.at(0);
            order.user = o.at(1);
            order.prediction_id = o.at(2);
            order.price_cents = o.at(3);
            order.channel = o.at(4);
            order.status = o.at(5);
            order.pay_ms = o.at(6);
            order.refund_until_ms = o.at(7);
            order.refund_reason = o.at(8);
            if (!o.at(9).is_null())
                order.refund_ms = o.at(9).get<int64_t>();
            if (!o.at(10).is_null())
                order.refund_cents = o.at(10).get<int64_t>();
            // The twelfth value may be absent, so a record with only eleven still loads and leaves
            // the limit unset.
            if (o.size() > 11 && !o.at(11).is_null())
                order.refund_limit_cents = o.at(11).get<int64_t>();
            orders_read.push_back(std::move(order));
        }
        for (auto const& r : saved.at("refunds"))
            refunds_read.push_back(RefundApplication { r.at(0), r.at(1), r.at(2), r.at(3), r.at(4), r.at(5) });
        for (auto const& p : saved.at("payments"))
            payments_read[p.at(0)] = Payment { p.at(0), p.at(1), p.at(2), p.at(3), p.at(4), p.at(5), p.at(6) };
        for (auto const& r : saved.at("recharges"))
            recharges_read[r.at(0)] = Recharge { r.at(0), r.at(1), r.at(2), r.at(3), r.at(4) };
        serial = saved.at("serial");
        sold = saved.at("sold").get<std::map<std::string, int64_t>>();
    } catch (Json::exception const&) {
        return false;
    }
    m_users = std::move(users_read);
    m_orders = std::move(orders_read);
    m_refunds = std::move(refunds_read);
    m_payments = std::move(payments_read);
    m_recharges = std::move(recharges_read);
    m_serial = serial;
    // Counts for ids that are no longer known are dropped. Without a stock limit the comparison is
    // against INT64_MAX, so such a prediction does not sell out by count; with a stock of 50, a
    // count of 50 marks it sold out. The flag is only ever set here, not cleared.
    for (auto const& [id, count] : sold) {
        if (auto* p = find(id)) {
            p->sold_count = count;
            if (count >= p->stock.value_or(INT64_MAX))
                p->sold_out = true;
        }
    }
    return true;
}

}
