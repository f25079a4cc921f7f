// The sim's own checkout page, standing in for the payment provider's hosted
// page so a demo's card payment and recharge complete in the user's browser:
// GET shows what is being paid with one button, POST (the button) pays. The
// viewer still learns the outcome only by asking the service, as with the
// provider's page.
#include "commerce.h"

namespace sim {

namespace {

    HttpResponse page(int status, std::string const& title, std::string const& body)
    {
        // Everything inserted is the sim's own text: numbers, amounts, fixed words.
        std::string html = "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width\"><title>"
            + title
            + " · TALVORIN 模拟收银台</title><style>"
              "body{font-family:sans-serif;background:#0f172a;color:#e2e8f0;display:flex;justify-content:center;"
              "padding-top:12vh}"
              "main{background:#1e293b;border:1px solid #334155;border-radius:12px;padding:28px 36px;min-width:320px}"
              "h1{font-size:20px}.amount{font-size:28px;color:#fbbf24}.muted{color:#94a3b8;font-size:13px}"
              "button{font-size:16px;padding:10px "
              "28px;border-radius:8px;border:0;background:#38bdf8;color:#082f49;cursor:pointer}"
              "</style></head><body><main>"
            + body + "</main></body></html>";
        return plain(status, "text/html; charset=utf-8", html);
    }

    HttpResponse unknown_number()
    {
        return page(404, "支付单不存在", "<h1>支付单不存在</h1><p class=\"muted\">请回到应用重新发起支付。</p>");
    }

}

HttpResponse Commerce::checkout_page(std::string const& number, int64_t real_now) const
{
    std::string what;
    int64_t cents = 0;
    std::string state;
    if (auto it = m_payments.find(number); it != m_payments.end()) {
        what = "解锁分析 " + it->second.prediction_id;
        cents = it->second.price_cents;
        state = it->second.state;
        if (state == "PENDING" && real_now - it->second.created_ms > kPaymentLifetime)
            state = "CLOSED";
    } else if (auto r = m_recharges.find(number); r != m_recharges.end()) {
        what = "充值金币";
        cents = r->second.amount_cents;
        state = r->second.state;
    } else {
        return unknown_number();
    }
    std::string head = "<h1>" + what + "</h1><p class=\"amount\">" + gold_text(cents)
        + " 金币</p><p class=\"muted\">支付单 " + number + "</p>";
    if (state != "PENDING") {
        bool paid = state == "PAID" || state == "CAPTURED";
        return page(200, paid ? "已支付" : "支付单已关闭",
            head + (paid ? "<p>已支付。请回到 TALVORIN 应用。</p>" : "<p>支付单已关闭，未扣款。</p>"));
    }
    return page(200, "确认支付",
        head + "<form method=\"post\" action=\"/checkout/" + number
            + "\"><button type=\"submit\" id=\"pay\">确认支付（模拟）</button></form>"
              "<p class=\"muted\">模拟收银台：点击即视为付款成功，不涉及真实资金。</p>");
}

HttpResponse Commerce::checkout_pay(std::string const& number, int64_t real_now)
{
    if (auto it = m_payments.find(number); it != m_payments.end()) {
        auto& payment = it->second;
        if (payment.state == "PENDING" && real_now - payment.created_ms <= kPaymentLifetime)
            payment.state = "PAID";
    } else if (auto r = m_recharges.find(number); r != m_recharges.end()) {
        if (r->second.state == "PENDING")
            r->second.state = "PAID";
    } else {
        return unknown_number();
    }
    return checkout_page(number, real_now);
}

}
