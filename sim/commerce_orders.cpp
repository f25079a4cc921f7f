// Orders and refund applications, and support's refunds.
#include "commerce.h"

#include <algorithm>

namespace sim {

// Answers users' questions about their orders, takes their refund applications and carries out
// refunds. apply_refund only files a PENDING application; settle_refund later moves it on, and on
// EXECUTED marks the order REFUNDED and returns gold to the wallet. mark_refunded reaches the same
// order state without an application. Applications and orders are linked by order number alone.
// The handlers that serve users check who owns the order, while the controls act on any order.
Json Commerce::order_json(Order const& o) const
{
    static std::map<std::string, char const*> const kNames { { "PAID", "已支付" }, { "REFUNDED", "已退款" } };
    Json j;
    j["orderNo"] = o.order_no;
    j["predictionId"] = o.prediction_id;
    j["priceCents"] = o.price_cents;
    j["payChannel"] = o.channel;
    j["status"] = o.status;
    auto name = kNames.find(o.status);
    j["statusName"] = name == kNames.end() ? o.status : name->second;
    j["payTime"] = iso_micros_naive(o.pay_ms);
    if (o.status == "PAID") {
        j["refundEligibleUntil"] = iso_micros_naive(o.refund_until_ms);
        j["refundEligibleReason"] = o.refund_reason;
    }
    if (o.refund_ms)
        j["refundTime"] = iso_micros_naive(*o.refund_ms);
    if (o.refund_cents)
        j["refundCents"] = *o.refund_cents;
    return j;
}

HttpResponse Commerce::orders(std::string const& name, std::map<std::string, std::string> const& query)
{
    int64_t page_num = 1;
    int64_t page_size = 20;
    if (auto it = query.find("pageNum"); it != query.end()) {
        auto n = parse_int(it->second);
        if (!n || *n < 1)
            return bad_request("pageNum");
        page_num = *n;
    }
    if (auto it = query.find("pageSize"); it != query.end()) {
        auto n = parse_int(it->second);
        if (!n || *n < 1 || *n > 100)
            return bad_request("pageSize");
        page_size = *n;
    }
    std::vector<Order const*> mine;
    // Walks backwards because orders are stored oldest first, so the newest come out on page 1.
    for (auto it = m_orders.rbegin(); it != m_orders.rend(); ++it)
        if (it->user == name)
            mine.push_back(&*it);
    Json records = Json::array();
    size_t from = static_cast<size_t>((page_num - 1) * page_size);
    for (size_t i = from; i < mine.size() && i < from + static_cast<size_t>(page_size); ++i)
        records.push_back(order_json(*mine[i]));
    return ok(Json { { "records", std::move(records) }, { "total", mine.size() }, { "pageNum", page_num },
        { "pageSize", page_size } });
}

HttpResponse Commerce::refund_applications(std::string const& name, std::string const& order_no)
{
    auto order = std::find_if(m_orders.begin(), m_orders.end(), [&](Order const& o) { return o.order_no == order_no; });
    // An unknown order and someone else's get the same answer, so the reply doesn't tell which it
    // was.
    if (order == m_orders.end() || order->user != name)
        return fail(200, codes::kOrderNotOwned, "订单不存在或不属于当前账号");
    Json list = Json::array();
    for (auto const& r : m_refunds) {
        if (r.order_no != order_no)
            continue;
        list.push_back(Json { { "refundNo", r.refund_no }, { "status", r.status },
            { "refundAmountCents", r.amount_cents },
            { "reviewComment", r.review_comment.empty() ? Json(nullptr) : Json(r.review_comment) },
            { "failReason", r.fail_reason.empty() ? Json(nullptr) : Json(r.fail_reason) } });
    }
    return ok(std::move(list));
}

// The checks run from the request's own fields to ownership, then order status, amount, open
// applications and the time window, and the first that fails decides the reply. Nothing is stored
// or numbered until all have passed.
HttpResponse Commerce::apply_refund(std::string const& name, std::string const& order_no, Json const& body, int64_t real_now)
{
    auto amount = integer_field(body, "refundAmountCents");
    if (!amount || *amount <= 0)
        return bad_request("refundAmountCents");
    auto reason = text_field(body, "reason");
    // The limit counts bytes, not characters: at three bytes each in UTF-8, 166 Chinese characters
    // fit.
    if (!reason || reason->size() > 500)
        return bad_request("reason");
    auto order = std::find_if(m_orders.begin(), m_orders.end(), [&](Order const& o) { return o.order_no == order_no; });
    if (order == m_orders.end() || order->user != name)
        return fail(200, codes::kOrderNotOwned, "订单不存在或不属于当前账号");
    if (order->status != "PAID")
        return fail(200, codes::kOrderStatus, "当前订单状态不允许申请退款");
    // With a price of 1990 and a limit of 1000, asking for 1500 is refused; without a limit it
    // would pass.
    if (*amount > order->refund_limit_cents.value_or(order->price_cents))
        return fail(200, codes::kRefundTooMuch, "退款金额超过订单原价");
    // One open application per order. A FAILED one doesn't block, so the user may apply again.
    for (auto const& r : m_refunds)
        if (r.order_no == order_no && (r.status == "PENDING" || r.status == "EXECUTING"))
            return fail(200, codes::kRefundOpen, "该订单已有未完结的退款申请");
    // The end of the window is exclusive: applying at exactly refund_until_ms is too late.
    if (real_now >= order->refund_until_ms)
        return fail(200, codes::kRefundWindow, "REFUND_WINDOW_EXPIRED: 退款申请窗口已过");
    RefundApplication r;
    r.refund_no = next_no("RF");
    r.order_no = order_no;
    r.amount_cents = *amount;
    // Lets settle_refund find the newest application when it is given an empty number.
    m_last_refund_no = r.refund_no;
    m_refunds.push_back(r);
    return ok(nullptr);
}

bool Commerce::set_order_owner(std::string const& order_no, std::string const& name)
{
    auto* order = find_order(order_no);
    if (!order || name.empty())
        return false;
    // Moves the order only; what either user has unlocked stays as it was.
    order->user = name;
    return true;
}

bool Commerce::set_refund_limit(std::string const& order_no, std::optional<int64_t> cents)
{
    auto* order = find_order(order_no);
    if (!order)
        return false;
    // nullopt removes the limit, and apply_refund falls back to the price.
    order->refund_limit_cents = cents;
    return true;
}

bool Commerce::mark_refunded(std::string const& order_no, std::optional<int64_t> cents, int64_t real_now)
{
    auto* order = find_order(order_no);
    if (!order || order->status != "PAID")
        return false;
    order->status = "REFUNDED";
    order->refund_ms = real_now;
    order->refund_cents = cents;
    // Only gold orders touch the wallet. Without an amount the full price is credited: a wallet of
    // 300 and a price of 990 give 1290. A user with no wallet yet starts from 0.
    if (order->channel == "GOLD") {
        auto& u = user(order->user);
        u.wallet_cents = u.wallet_cents.value_or(0) + cents.value_or(order->price_cents);
    }
    return true;
}

bool Commerce::settle_refund(std::string const& refund_no, std::string const& status, std::string const& comment, int64_t real_now)
{
    auto key = refund_no.empty() ? m_last_refund_no : refund_no;
    auto r = std::find_if(m_refunds.begin(), m_refunds.end(), [&](auto const& x) { return x.refund_no == key; });
    if (r == m_refunds.end() || (status != "EXECUTING" && status != "EXECUTED" && status != "FAILED"))
        return false;
    r->status = status;
    // A failed application leaves the order PAID and returns before any refund step.
    if (status == "FAILED") {
        r->fail_reason = comment.empty() ? "不符合退款条件" : comment;
        return true;
    }
    r->review_comment = comment;
    if (status == "EXECUTED") {
        auto order = std::find_if(m_orders.begin(), m_orders.end(), [&](Order const& o) { return o.order_no == r->order_no; });
        // The status check keeps a repeated EXECUTED, or one after mark_refunded, from crediting
        // the wallet twice.
        if (order != m_orders.end() && order->status == "PAID") {
            order->status = "REFUNDED";
            order->refund_ms = real_now;
            order->refund_cents = r->amount_cents;
            if (order->channel == "GOLD") {
                auto& u = user(order->user);
                u.wallet_cents = u.wallet_cents.value_or(0) + r->amount_cents;
            }
        }
    }
    return true;
}

// The new end shows in the order JSON while the order is PAID, and apply_refund checks against it;
// a time already past closes the window at once.
bool Commerce::set_refund_window(std::string const& order_no, int64_t until_ms)
{
    for (auto& o : m_orders) {
        if (o.order_no == order_no) {
            o.refund_until_ms = until_ms;
            return true;
        }
    }
    return false;
}

}
