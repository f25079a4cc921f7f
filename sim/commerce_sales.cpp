// Content sales: free unlock, coupons, purchase with gold and card payments
// with their confirmation.
#include "commerce.h"

#include <algorithm>

namespace sim {

// Checks neither price nor sale state: callers settle that first, and confirm_payment skips the
// sale check on purpose of letting a paid analysis through after sales have closed.
void Commerce::unlock(UserState& u, Prediction& p)
{
    // insert reports true only for a user who did not hold the analysis yet, and && stops there
    // otherwise, so a repeated unlock uses up no stock. With a stock of 3 and 2 sold, the next new
    // holder raises sold_count to 3 and marks the analysis sold out. Without a stock figure the
    // limit is INT64_MAX.
    if (u.unlocked.insert(p.id).second && ++p.sold_count >= p.stock.value_or(INT64_MAX))
        p.sold_out = true;
}

// An empty result means the sale may go on. The order decides which answer wins: a holder is told
// the analysis is unlocked even when it is also sold out or past its sale time. already_code lets
// card payments report that case under a different code from the other ways to unlock.
std::optional<HttpResponse> Commerce::sale_problem(
    Prediction const& p, UserState const& u, int64_t sim_now, int already_code) const
{
    if (u.unlocked.count(p.id))
        return fail(200, already_code, "该分析已解锁");
    if (p.sold_out)
        return fail(200, codes::kSoldOut, "该分析已售罄");
    if (!on_sale(p, sim_now))
        return fail(200, codes::kSalesClosed, "比赛已开赛，该分析已停售");
    return std::nullopt;
}

HttpResponse Commerce::unlock_free(std::string const& name, std::string const& id, int64_t sim_now)
{
    auto* p = find(id);
    if (!p)
        return missing_prediction();
    auto& u = user(name);
    // Tested ahead of the price so that someone who already holds a paid analysis hears that it is
    // unlocked, not that it has to be bought.
    if (u.unlocked.count(p->id))
        return fail(200, codes::kAlreadyUnlocked, "该分析已解锁");
    // An analysis without a price also ends here, because an empty optional is unequal to 0. Only
    // an explicit price of 0 counts as free.
    if (p->price_cents != 0)
        return fail(200, codes::kPaidContent, "该分析为付费内容，请购买后查看");
    if (auto problem = sale_problem(*p, u, sim_now, codes::kAlreadyUnlocked))
        return *problem;
    unlock(u, *p);
    return ok(prediction_json(*p, u, sim_now));
}

HttpResponse Commerce::coupons(std::string const& name)
{
    Json list = Json::array();
    // Used-up coupons stay stored with the user and are merely left out of the list.
    for (auto const& c : user(name).coupons)
        if (c.remaining > 0)
            list.push_back(Json { { "couponNo", c.coupon_no }, { "templateName", c.template_name },
                { "remainingQuantity", c.remaining } });
    return ok(std::move(list));
}

// The price plays no part here and no order is recorded: one use of a coupon pays for one analysis
// of whatever price.
HttpResponse Commerce::unlock_with_coupon(std::string const& name, std::string const& id, Json const& body, int64_t sim_now)
{
    auto coupon_no = text_field(body, "couponNo");
    if (!coupon_no)
        return bad_request("couponNo");
    auto* p = find(id);
    if (!p)
        return missing_prediction();
    auto& u = user(name);
    if (auto problem = sale_problem(*p, u, sim_now, codes::kAlreadyUnlocked))
        return *problem;
    // An entry with the right number but nothing remaining is passed over, so a later entry with
    // the same number can still match.
    auto coupon = std::find_if(u.coupons.begin(), u.coupons.end(), [&](Coupon const& c) {
        return c.coupon_no == *coupon_no && c.remaining > 0;
    });
    if (coupon == u.coupons.end())
        return fail(200, codes::kCouponUnavailable, "优惠券不可用或已用完");
    // Taken only after every refusal has been ruled out, so a failed attempt costs no coupon.
    --coupon->remaining;
    unlock(u, *p);
    return ok(prediction_json(*p, u, sim_now));
}

// Shared first half of both purchase routes: it yields either a refusal ready to return or the
// prediction, the buyer and the price. The Sale points into the stored objects, so changes made
// through it are lasting, while the price is a copy.
std::variant<Commerce::Sale, HttpResponse> Commerce::priced_sale(std::string const& name, Json const& body,
    int64_t sim_now, int already_code)
{
    auto id = text_field(body, "predictionId");
    if (!id)
        return bad_request("predictionId");
    auto* p = find(*id);
    if (!p)
        return missing_prediction();
    auto& u = user(name);
    if (auto problem = sale_problem(*p, u, sim_now, already_code))
        return *problem;
    // Asks whether a price exists, not whether it is above zero. A price of 0 passes, and each
    // caller treats it in its own way: gold refuses it, a card payment unlocks at once.
    if (!p->price_cents)
        return fail(200, codes::kBadRequest, "价格信息缺失，请刷新后重试");
    return Sale { p, &u, *p->price_cents };
}

HttpResponse Commerce::buy_with_gold(std::string const& name, Json const& body, int64_t sim_now, int64_t real_now)
{
    auto sale = priced_sale(name, body, sim_now, codes::kAlreadyUnlocked);
    if (auto* refusal = std::get_if<HttpResponse>(&sale))
        return std::move(*refusal);
    auto [p, buyer, price] = std::get<Sale>(sale);
    auto& u = *buyer;
    if (price == 0)
        return fail(200, codes::kFreeContent, "免费分析无需购买");
    // No wallet and an empty wallet are different states: the first is answered here, a balance of
    // 0 by the next check.
    if (!u.wallet_cents)
        return fail(200, codes::kNoWallet, "金币钱包未开通，请先充值");
    // A balance equal to the price is enough: 500 cents buy an analysis for 500 and leave 0.
    // Nothing has been changed up to this point, so all refusals leave the wallet untouched.
    if (*u.wallet_cents < price)
        return fail(200, codes::kBalanceLow, "金币余额不足");
    *u.wallet_cents -= price;
    unlock(u, *p);
    // Orders carry real time, while the sale check above ran on simulated time.
    auto const& order = record_order(name, *p, price, "GOLD", real_now);
    return ok(Json { { "orderNo", order.order_no }, { "priceCents", order.price_cents } });
}

HttpResponse Commerce::create_payment(std::string const& name, Json const& body, int64_t sim_now, int64_t real_now)
{
    auto sale = priced_sale(name, body, sim_now, codes::kPaymentUnlocked);
    if (auto* refusal = std::get_if<HttpResponse>(&sale))
        return std::move(*refusal);
    auto [p, buyer, price] = std::get<Sale>(sale);
    auto& u = *buyer;
    // A free analysis is unlocked without a payment or an order.
    if (price == 0) {
        unlock(u, *p);
        return ok(Json { { "unlocked", true }, { "payUrl", nullptr }, { "payNo", nullptr } });
    }
    // A closed channel is still a successful answer; the client recognises it by unlocked being
    // false and payUrl being null.
    if (!m_content_channel)
        return ok(Json { { "unlocked", false }, { "payUrl", nullptr }, { "payNo", nullptr } });
    // Instant mode skips the payment step, so there is no Payment to confirm later and the order
    // is recorded here.
    if (m_instant_content) {
        unlock(u, *p);
        record_order(name, *p, price, "STRIPE", real_now);
        return ok(Json { { "unlocked", true }, { "payUrl", nullptr }, { "payNo", nullptr } });
    }
    Payment payment;
    payment.pay_no = next_no("PAY");
    payment.user = name;
    payment.prediction_id = p->id;
    // The price is fixed when the payment is created; confirm_payment records the order with this
    // amount even if the prediction's price has changed since.
    payment.price_cents = price;
    payment.created_ms = real_now;
    // Remembered so that set_payment_state can reach the newest payment when it is given an empty
    // number.
    m_last_pay_no = payment.pay_no;
    auto url = m_pay_base + payment.pay_no;
    m_payments[payment.pay_no] = payment;
    return ok(Json { { "unlocked", false }, { "payUrl", url }, { "payNo", payment.pay_no } });
}

// Time moves a payment on only when this is called: the state is brought up to date first, then
// answered. A paid one is settled on the first such call.
HttpResponse Commerce::confirm_payment(std::string const& name, std::string const& pay_no, int64_t real_now)
{
    auto it = m_payments.find(pay_no);
    // Another user's payment gets the same answer as an unknown number.
    if (it == m_payments.end() || it->second.user != name)
        return fail(200, codes::kPaymentUnknown, "支付单不存在");
    auto& payment = it->second;
    // A delay of 0 or less turns automatic payment off. With 3000, a payment created at 10000 is
    // still pending at 12999 and paid at 13000. This comes before the time-out, so a late first
    // call finds the payment paid, not closed.
    if (payment.state == "PENDING" && m_auto_pay_ms > 0 && real_now - payment.created_ms >= m_auto_pay_ms)
        payment.state = "PAID";
    if (payment.state == "PENDING" && real_now - payment.created_ms > kPaymentLifetime)
        payment.state = "CLOSED";
    if (payment.state == "PENDING")
        return fail(200, codes::kPaymentPending, "支付尚未确认，请稍候");
    Json out;
    if (payment.state == "PAID") {
        // Clients may ask repeatedly; the flag keeps a second call from recording another order.
        if (!payment.settled) {
            payment.settled = true;
            if (auto* p = find(payment.prediction_id)) {
                unlock(user(name), *p);
                record_order(name, *p, payment.price_cents, "STRIPE", real_now);
            }
        }
        out = Json { { "unlocked", true }, { "expired", false }, { "status", "PAID" }, { "failReason", nullptr } };
    } else {
        bool closed = payment.state == "CLOSED";
        Json reason = closed ? "支付超时，未扣款" : "银行卡支付未通过，未扣款";
        // A reason set through set_payment_state replaces the default text, and an empty one is
        // sent as null.
        if (auto set = m_fail_reasons.find(pay_no); set != m_fail_reasons.end())
            reason = set->second.empty() ? Json(nullptr) : Json(set->second);
        // A payment a control closed is not expired: only the service's own time-out is.
        bool expired = closed && !m_fail_reasons.count(pay_no);
        out = Json { { "unlocked", false }, { "expired", expired }, { "status", payment.state }, { "failReason", reason } };
    }
    return ok(std::move(out));
}

// Only a pending payment changes. For one already decided the call still returns true, but the
// state stays and the reason is not stored.
bool Commerce::set_payment_state(std::string const& pay_no, std::string const& state,
    std::optional<std::string> fail_reason)
{
    auto it = m_payments.find(pay_no.empty() ? m_last_pay_no : pay_no);
    if (it == m_payments.end() || (state != "PAID" && state != "FAILED" && state != "CLOSED"))
        return false;
    if (it->second.state != "PENDING")
        return true;
    it->second.state = state;
    // Keyed by the payment found, since pay_no itself may be empty here.
    if (fail_reason)
        m_fail_reasons[it->first] = *fail_reason;
    return true;
}

// A flag that is not given keeps its present value.
void Commerce::set_channels(std::optional<bool> content, std::optional<bool> recharge, std::optional<bool> instant_content)
{
    m_content_channel = content.value_or(m_content_channel);
    m_recharge_channel = recharge.value_or(m_recharge_channel);
    m_instant_content = instant_content.value_or(m_instant_content);
}

bool Commerce::set_sold_out(std::string const& prediction_id, bool sold_out)
{
    auto* p = find(prediction_id);
    if (!p)
        return false;
    // sold_count is left alone. With a stock of 3 and 3 sold, clearing the flag lets one more user
    // in, whose unlock counts 4 and sets it again.
    p->sold_out = sold_out;
    return true;
}

}
