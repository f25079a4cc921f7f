// The gold wallet and its recharges by card.
#include "commerce.h"

namespace sim {

// A user without a wallet reads as a balance of 0; asking does not open one.
HttpResponse Commerce::gold(std::string const& name)
{
    auto& u = user(name);
    int64_t cents = u.wallet_cents.value_or(0);
    return ok(Json { { "balance", gold_text(cents) }, { "balanceCents", cents } });
}

HttpResponse Commerce::create_recharge(std::string const& name, Json const& body, int64_t real_now)
{
    auto amount = integer_field(body, "amountCents");
    // Accepts 1 to 10000000 cents, both ends included.
    if (!amount || *amount <= 0 || *amount > 10000000)
        return bad_request("amountCents");
    // A missing channel compares unequal as well and is refused.
    if (text_field(body, "channel") != "STRIPE")
        return bad_request("channel");
    if (!m_recharge_channel)
        return ok(Json { { "payUrl", nullptr }, { "orderNo", nullptr }, { "amountCents", *amount } });
    // Creating a recharge credits nothing; the money reaches the wallet in capture_recharge.
    Recharge r;
    r.order_no = next_no("RC");
    r.user = name;
    r.amount_cents = *amount;
    r.created_ms = real_now;
    m_last_recharge_no = r.order_no;
    m_recharges[r.order_no] = r;
    return ok(Json { { "payUrl", m_pay_base + r.order_no }, { "orderNo", r.order_no }, { "amountCents", *amount } });
}

// A recharge goes from PENDING to PAID to CAPTURED. Payment comes from the automatic delay or from
// set_recharge_paid, and an already captured one falls through to the same successful answer.
HttpResponse Commerce::capture_recharge(std::string const& name, std::string const& order_no, int64_t real_now)
{
    auto it = m_recharges.find(order_no);
    if (it == m_recharges.end() || it->second.user != name)
        return fail(200, codes::kRechargeUnknown, "充值单不存在");
    auto& r = it->second;
    if (r.state == "PENDING" && m_auto_pay_ms > 0 && real_now - r.created_ms >= m_auto_pay_ms)
        r.state = "PAID";
    if (r.state == "PENDING")
        return fail(200, codes::kRechargeUnpaid, "渠道尚未确认收款");
    if (r.state == "PAID") {
        // Captured once: a repeated capture credits nothing more.
        r.state = "CAPTURED";
        auto& u = user(name);
        // The first capture also opens the wallet: with none, 5000 cents are added to 0.
        u.wallet_cents = u.wallet_cents.value_or(0) + r.amount_cents;
    }
    return ok(nullptr);
}

bool Commerce::set_recharge_paid(std::string const& order_no)
{
    auto it = m_recharges.find(order_no.empty() ? m_last_recharge_no : order_no);
    if (it == m_recharges.end())
        return false;
    // A paid or captured recharge keeps its state, so this cannot make it creditable again, yet
    // the call reports success.
    if (it->second.state == "PENDING")
        it->second.state = "PAID";
    return true;
}

bool Commerce::set_wallet(std::string const& name, std::optional<int64_t> cents)
{
    // An empty value takes the wallet away, after which buy_with_gold answers that there is none;
    // 0 leaves an open wallet without money.
    user(name).wallet_cents = cents;
    return true;
}

}
