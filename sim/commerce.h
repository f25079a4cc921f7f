#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "http.h"
#include "world.h"

namespace sim {

// Analysts' analyses ("predictions"), the gold wallet, unlock coupons, orders,
// card payments, recharges and refund applications. Commerce records carry
// wall-clock times (the viewer compares them with its own clock); whether an
// analysis is still on sale follows the simulated match.
//
// One class, one file per flow: commerce.cpp (the shared store: users, the
// order book, numbering, saving), commerce_catalogue.cpp (the analyses),
// commerce_sales.cpp (unlocks, gold purchases, card payments),
// commerce_wallet.cpp (wallet and recharges), commerce_orders.cpp (orders and
// refunds) and commerce_checkout.cpp (the sim's own checkout page).
class Commerce {
public:
    struct Prediction {
        std::string id;
        std::string match_id;
        size_t author = 0;
        std::string type;
        std::optional<int64_t> price_cents; // nullopt: the service lost the price
        int64_t sold_count = 0;
        bool sold_out = false;
        std::optional<int64_t> stock; // sells out once this many are sold
        bool omit_access_state = false;
        int64_t published_ms = 0;
        std::string selection;
        std::optional<double> line;
        std::string reason;
        int verdict = 0; // which outcome it gets once the match is over
    };
    struct Order {
        std::string order_no;
        std::string user;
        std::string prediction_id;
        int64_t price_cents = 0;
        std::string channel; // "GOLD" or "STRIPE"
        std::string status = "PAID";
        int64_t pay_ms = 0;
        int64_t refund_until_ms = 0;
        std::string refund_reason;
        std::optional<int64_t> refund_ms;
        std::optional<int64_t> refund_cents;
        std::optional<int64_t> refund_limit_cents; // less than the price once partly refunded elsewhere
    };
    struct RefundApplication {
        std::string refund_no;
        std::string order_no;
        std::string status = "PENDING";
        int64_t amount_cents = 0;
        std::string review_comment;
        std::string fail_reason;
    };
    struct Payment {
        std::string pay_no;
        std::string user;
        std::string prediction_id;
        int64_t price_cents = 0;
        int64_t created_ms = 0;
        std::string state = "PENDING"; // PENDING, PAID, FAILED, CLOSED
        bool settled = false;
    };
    struct Recharge {
        std::string order_no;
        std::string user;
        int64_t amount_cents = 0;
        int64_t created_ms = 0;
        std::string state = "PENDING"; // PENDING, PAID, CAPTURED
    };
    struct Coupon {
        std::string coupon_no;
        std::string template_name;
        int remaining = 0;
    };
    struct UserState {
        std::set<std::string> unlocked;
        std::optional<int64_t> wallet_cents; // nullopt: no wallet opened yet
        std::vector<Coupon> coupons;
    };

    Commerce(World const& world, uint64_t seed, std::string pay_base, int64_t auto_pay_ms);

    void open_account(std::string const& user, bool demo);

    // Each handler answers with the service envelope.
    HttpResponse list(std::string const& user, std::map<std::string, std::string> const& query, int64_t sim_now);
    HttpResponse detail(std::string const& user, std::string const& id, int64_t sim_now);
    HttpResponse unlock_free(std::string const& user, std::string const& id, int64_t sim_now);
    HttpResponse coupons(std::string const& user);
    HttpResponse unlock_with_coupon(std::string const& user, std::string const& id, Json const& body, int64_t sim_now);
    HttpResponse buy_with_gold(std::string const& user, Json const& body, int64_t sim_now, int64_t real_now);
    HttpResponse create_payment(std::string const& user, Json const& body, int64_t sim_now, int64_t real_now);
    HttpResponse confirm_payment(std::string const& user, std::string const& pay_no, int64_t real_now);
    HttpResponse gold(std::string const& user);
    HttpResponse create_recharge(std::string const& user, Json const& body, int64_t real_now);
    HttpResponse capture_recharge(std::string const& user, std::string const& order_no, int64_t real_now);
    HttpResponse orders(std::string const& user, std::map<std::string, std::string> const& query);
    HttpResponse refund_applications(std::string const& user, std::string const& order_no);
    HttpResponse apply_refund(std::string const& user, std::string const& order_no, Json const& body, int64_t real_now);

    // Controls.
    // `fail_reason`: nullopt keeps the service's own text; an empty text sends none.
    bool set_payment_state(std::string const& pay_no, std::string const& state,
        std::optional<std::string> fail_reason = std::nullopt);
    // Payment channels: without one, payments and recharges come back without a
    // page; `instant_content` pays an analysis at once (a card on file).
    void set_channels(std::optional<bool> content, std::optional<bool> recharge, std::optional<bool> instant_content);
    bool set_sold_out(std::string const& prediction_id, bool sold_out);
    bool set_order_owner(std::string const& order_no, std::string const& user);
    bool set_refund_limit(std::string const& order_no, std::optional<int64_t> cents);
    // Refunded outside the application flow (by support): no application exists.
    bool mark_refunded(std::string const& order_no, std::optional<int64_t> cents, int64_t real_now);
    bool set_recharge_paid(std::string const& order_no);
    bool settle_refund(std::string const& refund_no, std::string const& status, std::string const& comment,
        int64_t real_now);
    bool set_refund_window(std::string const& order_no, int64_t until_ms);
    bool set_wallet(std::string const& user, std::optional<int64_t> cents);

    std::string const& last_pay_no() const { return m_last_pay_no; }
    std::string const& last_recharge_no() const { return m_last_recharge_no; }
    std::string const& last_refund_no() const { return m_last_refund_no; }

    static std::string gold_text(int64_t cents);

    // The sim's own checkout page, standing in for the provider's: payment and
    // recharge addresses point at `base` + the pay number, where GET shows the
    // amount with one button and POST pays.
    void set_pay_base(std::string base) { m_pay_base = std::move(base); }
    HttpResponse checkout_page(std::string const& number, int64_t real_now) const;
    HttpResponse checkout_pay(std::string const& number, int64_t real_now);

    // Everything that belongs to users (for --data-dir); the catalogue of
    // analyses is rebuilt from the seed.
    Json save() const;
    bool restore(Json const& saved);

private:
    static constexpr int64_t kMinute = 60000;
    static constexpr int64_t kDay = 24 * 60 * kMinute;
    // A card payment page that nobody paid closes after this long.
    static constexpr int64_t kPaymentLifetime = 30 * kMinute;

    static HttpResponse missing_prediction();
    Prediction* find(std::string const& id);
    bool on_sale(Prediction const& p, int64_t sim_now) const;
    Json prediction_json(Prediction const& p, UserState const& u, int64_t sim_now) const;
    Json order_json(Order const& o) const;
    std::optional<HttpResponse> sale_problem(Prediction const& p, UserState const& u, int64_t sim_now,
        int already_code) const;
    // The analysis named by the body's "predictionId", checked for sale to this
    // user with a known price; otherwise the refusal to send back.
    struct Sale {
        Prediction* prediction;
        UserState* buyer;
        int64_t price_cents;
    };
    std::variant<Sale, HttpResponse> priced_sale(std::string const& name, Json const& body, int64_t sim_now,
        int already_code);
    void unlock(UserState& u, Prediction& p);
    Order& record_order(std::string const& user, Prediction const& p, int64_t price_cents, char const* channel,
        int64_t real_now);
    Order* find_order(std::string const& order_no);
    UserState& user(std::string const& name);
    std::string next_no(char const* prefix);

    World const& m_world;
    uint64_t m_seed;
    std::string m_pay_base;
    int64_t m_auto_pay_ms;
    std::vector<Prediction> m_predictions;
    std::map<std::string, size_t> m_prediction_index;
    std::map<std::string, UserState> m_users;
    std::vector<Order> m_orders;
    std::vector<RefundApplication> m_refunds;
    std::map<std::string, Payment> m_payments;
    std::map<std::string, Recharge> m_recharges;
    std::map<std::string, std::string> m_fail_reasons; // pay number → reason set by a control ("" = none)
    bool m_content_channel = true;
    bool m_recharge_channel = true;
    bool m_instant_content = false;
    uint64_t m_serial = 0;
    std::string m_last_pay_no;
    std::string m_last_recharge_no;
    std::string m_last_refund_no;
};

}
