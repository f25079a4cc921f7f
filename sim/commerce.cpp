#include "commerce.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "auth.h"

namespace sim {

namespace {

constexpr int64_t kMinute = 60000;
constexpr int64_t kDay = 24 * 60 * kMinute;
constexpr int64_t kPaymentLifetime = 30 * kMinute;

struct Tag {
    char const* label;
    char const* code;
    char const* scope;
    int confidence; // -1: not given
};

struct Author {
    char const* avatar_colour; // nullptr: no avatar
    char const* id;
    char const* nickname;
    char const* cert;
    int win_rate_bps; // -1: not given
    std::vector<Tag> tags;
    int settled, won, streak;
    char const* highlight_kind;
    char const* highlight_league;
};

// The platform's own analyst first: the viewer names it by its id.
Author const kAuthors[] = {
    { "#38bdf8", "7000000000000000901", "官方分析", "PLATFORM", 6120,
        { { "让球专精", "HANDICAP_PRO", "PREDICTION_TYPE", 90 }, { "稳健", "STEADY", "PLAYSTYLE", 70 } }, 40, 25, 3,
        "ALL", "" },
    { "#f87171", "7000000000000001203", "老李看球", "GOLD", 6549,
        { { "英超专家", "EPL", "LOCALE", 88 }, { "冷门", "UPSET", "PLAYSTYLE", 40 }, { "近期火热", "HOT", "PERFORMANCE", 75 },
            { "", "ACTIVE_DAILY", "ACTIVITY", 60 }, { "大小球", "TOTALS", "PREDICTION_TYPE", 80 } },
        20, 13, 1, "LEAGUE", "英超" },
    { nullptr, "7000000000000001377", "", "NONE", 5810, { { "角球", "CORNERS", "PREDICTION_TYPE", -1 } }, 12, 7, 4, "ALL", "" },
    { nullptr, "7000000000000001456", "数据流", "", -1, { { "  ", "", "UNKNOWN_SCOPE", 90 } }, 0, 0, 0, "ALL", "" },
    { "#4ade80", "7000000000000001588", "北看台", "SILVER", 7033,
        { { "亚洲联赛", "ASIA", "LOCALE", 66 }, { "连红", "STREAK", "PERFORMANCE", 91 } }, 30, 21, 6, "LEAGUE",
        "日职联" },
    { nullptr, "7000000000000001602", "Moneyline Max", "NONE", 4980, {}, 9, 4, 0, "ALL", "" },
};
constexpr size_t kAuthorCount = sizeof kAuthors / sizeof kAuthors[0];

struct Pick {
    char const* type;
    char const* selection;
};
Pick const kPicks[] = {
    { "WIN_DRAW_WIN", "主胜" },
    { "ASIAN_HANDICAP", "主队 -0.5" },
    { "OVER_UNDER", "大 2.5" },
    { "CORNERS", "角球大 9.5" },
    { "BTTS", "双方进球：是" },
    { "HALF_RESULT", "半场平局" },
    { "CARD", "红黄牌 小 4.5" },
    { "asian_handicap_corner", "角球让 -1.5" },
    { "", "客队不败" },
};

char const* const kOutcomes[] = { "WON", "LOST", "VOID", "HALF_WON", "HALF_LOST", "WON" };

// A small round portrait as an SVG data address: the viewer's content policy
// admits data: images, so avatars show without naming any image host.
std::string avatar_address(char const* colour)
{
    if (!colour)
        return {};
    std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64'><circle cx='32' cy='32' r='32' fill='")
        + colour
        + "'/><circle cx='32' cy='25' r='11' fill='#0f172a'/><path d='M12 56a20 17 0 0 1 40 0z' fill='#0f172a'/></svg>";
    static char const kHex[] = "0123456789ABCDEF";
    std::string out = "data:image/svg+xml,";
    for (unsigned char c : svg) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '=' || c == ':')
            out += static_cast<char>(c);
        else
            out += { '%', kHex[c >> 4], kHex[c & 15] };
    }
    return out;
}

HttpResponse missing_prediction() { return fail(404, codes::kNotFound, "分析不存在"); }

uint64_t text_hash(std::string const& text) { return std::hash<std::string> {}(text); }

}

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

Commerce::Commerce(World const& world, uint64_t seed, std::string pay_base, int64_t auto_pay_ms)
    : m_world(world)
    , m_seed(seed)
    , m_pay_base(std::move(pay_base))
    , m_auto_pay_ms(auto_pay_ms)
{
    static constexpr int64_t kPrices[] = { 0, 500, 990, 1990, 2990, 990 };
    for (auto const& m : world.matches()) {
        Rng rng(hash_of({ seed, text_hash(m.id), 0xa11 }));
        int count = rng.range(0, 5);
        for (int k = 0; k < count; ++k) {
            Prediction p;
            p.id = m.id + std::to_string(10 + k);
            p.match_id = m.id;
            p.author = rng.next() % kAuthorCount;
            auto const& pick = rng.pick(kPicks);
            p.type = pick.type;
            p.selection = pick.selection;
            if (p.type == "ASIAN_HANDICAP")
                p.line = -0.5;
            else if (p.type == "OVER_UNDER")
                p.line = 2.5;
            p.price_cents = rng.pick(kPrices);
            if (rng.chance(0.06))
                p.price_cents = std::nullopt;
            p.sold_count = rng.range(0, 400);
            p.sold_out = rng.chance(0.08);
            if (!p.sold_out && rng.chance(0.1))
                p.stock = p.sold_count + 1;
            p.omit_access_state = kAuthors[p.author].win_rate_bps < 0;
            p.published_ms = m.kickoff_ms - rng.range(30, 48 * 60) * kMinute;
            p.verdict = rng.range(0, 5);
            p.reason = "【基本面】两队近期状态分化明显，主队主场拿分能力稳定。\n"
                       "【盘口】初盘与临场水位变化指向"
                + p.selection
                + "。\n"
                  "【结论】本场倾向 "
                + p.selection + "，仅供参考。";
            if (rng.chance(0.05))
                p.reason.clear();
            m_prediction_index[p.id] = m_predictions.size();
            m_predictions.push_back(std::move(p));
        }
    }
}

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

Commerce::UserState& Commerce::user(std::string const& name) { return m_users[name]; }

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

std::string Commerce::next_no(char const* prefix)
{
    // Serial plus a seeded suffix: unique, readable, and not a bare counter.
    ++m_serial;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%06llu%04llu", prefix, static_cast<unsigned long long>(m_serial),
        static_cast<unsigned long long>(hash_of({ m_seed, m_serial }) % 10000));
    return buffer;
}

Commerce::Prediction* Commerce::find(std::string const& id)
{
    auto it = m_prediction_index.find(id);
    return it == m_prediction_index.end() ? nullptr : &m_predictions[it->second];
}

bool Commerce::on_sale(Prediction const& p, int64_t sim_now) const
{
    auto const* m = m_world.find(p.match_id);
    return m && m_world.state(*m, sim_now).phase == Phase::NotStarted && !p.sold_out;
}

Json Commerce::prediction_json(Prediction const& p, UserState const& u, int64_t sim_now) const
{
    auto const& a = kAuthors[p.author];
    auto const* m = m_world.find(p.match_id);
    bool unlocked = u.unlocked.count(p.id) > 0;
    bool closed = !m || m_world.state(*m, sim_now).phase != Phase::NotStarted;
    Json j;
    j["id"] = p.id;
    j["matchId"] = p.match_id;
    j["authorId"] = a.id;
    j["authorNickname"] = a.nickname;
    j["authorAvatar"] = avatar_address(a.avatar_colour);
    j["certLevel"] = a.cert;
    if (a.win_rate_bps >= 0)
        j["authorWinRateBps"] = a.win_rate_bps;
    Json tags = Json::array();
    for (auto const& t : a.tags) {
        Json tag { { "tagLabel", t.label }, { "tagCode", t.code }, { "scope", t.scope } };
        if (t.confidence >= 0)
            tag["confidence"] = t.confidence;
        tags.push_back(std::move(tag));
    }
    j["authorTags"] = std::move(tags);
    j["authorHighlight"] = Json { { "settled", a.settled }, { "won", a.won }, { "kind", a.highlight_kind },
        { "leagueName", a.highlight_league }, { "streak", a.streak } };
    j["type"] = p.type;
    if (m) {
        auto const& league = m_world.league(*m);
        auto const& home = m_world.home_team(*m);
        auto const& away = m_world.away_team(*m);
        auto opt = [](std::optional<std::string> const& v) { return v ? Json(*v) : Json(nullptr); };
        j["homeTeamName"] = home.name;
        j["homeTeamNameI18n"] = opt(home.name_i18n);
        j["awayTeamName"] = away.name;
        j["awayTeamNameI18n"] = opt(away.name_i18n);
        j["leagueName"] = league.name;
        j["leagueNameI18n"] = opt(league.name_i18n);
    }
    if (!p.omit_access_state)
        j["accessState"] = unlocked ? "UNLOCKED" : ((closed || p.sold_out) ? "SALES_CLOSED" : "LOCKED");
    j["canViewFullContent"] = unlocked;
    j["answerLocked"] = !unlocked;
    j["salesClosed"] = closed;
    j["soldOut"] = p.sold_out;
    j["priceCents"] = p.price_cents ? Json(*p.price_cents) : Json(nullptr);
    j["soldCount"] = p.sold_count;
    j["publishedAt"] = iso_naive(p.published_ms);
    if (unlocked) {
        j["selectionLabel"] = p.selection;
        j["handicapLine"] = p.line ? Json(*p.line) : Json(nullptr);
        j["reason"] = p.reason;
        bool finished = m && m_world.state(*m, sim_now).phase == Phase::Finished;
        j["outcome"] = finished ? Json(kOutcomes[p.verdict]) : Json(nullptr);
    } else {
        j["selectionLabel"] = nullptr;
        j["handicapLine"] = nullptr;
        j["reason"] = nullptr;
        j["outcome"] = nullptr;
    }
    return j;
}

HttpResponse Commerce::list(std::string const& name, std::map<std::string, std::string> const& query, int64_t sim_now)
{
    auto get = [&](char const* key) -> std::optional<std::string> {
        auto it = query.find(key);
        return it == query.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    int64_t page_num = 1;
    int64_t page_size = 20;
    if (auto v = get("pageNum")) {
        auto n = parse_int(*v);
        if (!n || *n < 1)
            return bad_request("pageNum");
        page_num = *n;
    }
    if (auto v = get("pageSize")) {
        auto n = parse_int(*v);
        if (!n || *n < 1 || *n > 100)
            return bad_request("pageSize");
        page_size = *n;
    }
    std::string sort = get("sort").value_or("LATEST");
    if (sort != "LATEST" && sort != "HOT")
        return bad_request("sort");
    bool only_on_sale = get("onlyOnSale").value_or("false") == "true";
    auto match = get("matchId");
    auto& u = user(name);
    std::vector<Prediction const*> hits;
    for (auto const& p : m_predictions) {
        if (match && p.match_id != *match)
            continue;
        if (only_on_sale && !on_sale(p, sim_now))
            continue;
        hits.push_back(&p);
    }
    std::stable_sort(hits.begin(), hits.end(), [&](auto a, auto b) {
        return sort == "HOT" ? a->sold_count > b->sold_count : a->published_ms > b->published_ms;
    });
    Json records = Json::array();
    size_t from = static_cast<size_t>((page_num - 1) * page_size);
    for (size_t i = from; i < hits.size() && i < from + static_cast<size_t>(page_size); ++i)
        records.push_back(prediction_json(*hits[i], u, sim_now));
    return ok(Json { { "records", std::move(records) }, { "total", hits.size() }, { "pageNum", page_num },
        { "pageSize", page_size } });
}

HttpResponse Commerce::detail(std::string const& name, std::string const& id, int64_t sim_now)
{
    auto* p = find(id);
    if (!p)
        return missing_prediction();
    return ok(prediction_json(*p, user(name), sim_now));
}

void Commerce::unlock(UserState& u, Prediction& p)
{
    if (u.unlocked.insert(p.id).second && ++p.sold_count >= p.stock.value_or(INT64_MAX))
        p.sold_out = true;
}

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
    if (u.unlocked.count(p->id))
        return fail(200, codes::kAlreadyUnlocked, "该分析已解锁");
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
    for (auto const& c : user(name).coupons)
        if (c.remaining > 0)
            list.push_back(Json { { "couponNo", c.coupon_no }, { "templateName", c.template_name },
                { "remainingQuantity", c.remaining } });
    return ok(std::move(list));
}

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
    auto coupon = std::find_if(u.coupons.begin(), u.coupons.end(), [&](Coupon const& c) {
        return c.coupon_no == *coupon_no && c.remaining > 0;
    });
    if (coupon == u.coupons.end())
        return fail(200, codes::kCouponUnavailable, "优惠券不可用或已用完");
    --coupon->remaining;
    unlock(u, *p);
    return ok(prediction_json(*p, u, sim_now));
}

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
    if (!u.wallet_cents)
        return fail(200, codes::kNoWallet, "金币钱包未开通，请先充值");
    if (*u.wallet_cents < price)
        return fail(200, codes::kBalanceLow, "金币余额不足");
    *u.wallet_cents -= price;
    unlock(u, *p);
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
    if (price == 0) {
        unlock(u, *p);
        return ok(Json { { "unlocked", true }, { "payUrl", nullptr }, { "payNo", nullptr } });
    }
    if (!m_content_channel)
        return ok(Json { { "unlocked", false }, { "payUrl", nullptr }, { "payNo", nullptr } });
    if (m_instant_content) {
        unlock(u, *p);
        record_order(name, *p, price, "STRIPE", real_now);
        return ok(Json { { "unlocked", true }, { "payUrl", nullptr }, { "payNo", nullptr } });
    }
    Payment payment;
    payment.pay_no = next_no("PAY");
    payment.user = name;
    payment.prediction_id = p->id;
    payment.price_cents = price;
    payment.created_ms = real_now;
    m_last_pay_no = payment.pay_no;
    auto url = m_pay_base + payment.pay_no;
    m_payments[payment.pay_no] = payment;
    return ok(Json { { "unlocked", false }, { "payUrl", url }, { "payNo", payment.pay_no } });
}

HttpResponse Commerce::confirm_payment(std::string const& name, std::string const& pay_no, int64_t real_now)
{
    auto it = m_payments.find(pay_no);
    if (it == m_payments.end() || it->second.user != name)
        return fail(200, codes::kPaymentUnknown, "支付单不存在");
    auto& payment = it->second;
    if (payment.state == "PENDING" && m_auto_pay_ms > 0 && real_now - payment.created_ms >= m_auto_pay_ms)
        payment.state = "PAID";
    if (payment.state == "PENDING" && real_now - payment.created_ms > kPaymentLifetime)
        payment.state = "CLOSED";
    if (payment.state == "PENDING")
        return fail(200, codes::kPaymentPending, "支付尚未确认，请稍候");
    Json out;
    if (payment.state == "PAID") {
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
        if (auto set = m_fail_reasons.find(pay_no); set != m_fail_reasons.end())
            reason = set->second.empty() ? Json(nullptr) : Json(set->second);
        // A payment a control closed is not expired: only the service's own time-out is.
        bool expired = closed && !m_fail_reasons.count(pay_no);
        out = Json { { "unlocked", false }, { "expired", expired }, { "status", payment.state }, { "failReason", reason } };
    }
    return ok(std::move(out));
}

HttpResponse Commerce::gold(std::string const& name)
{
    auto& u = user(name);
    int64_t cents = u.wallet_cents.value_or(0);
    return ok(Json { { "balance", gold_text(cents) }, { "balanceCents", cents } });
}

HttpResponse Commerce::create_recharge(std::string const& name, Json const& body, int64_t real_now)
{
    auto amount = integer_field(body, "amountCents");
    if (!amount || *amount <= 0 || *amount > 10000000)
        return bad_request("amountCents");
    if (text_field(body, "channel") != "STRIPE")
        return bad_request("channel");
    if (!m_recharge_channel)
        return ok(Json { { "payUrl", nullptr }, { "orderNo", nullptr }, { "amountCents", *amount } });
    Recharge r;
    r.order_no = next_no("RC");
    r.user = name;
    r.amount_cents = *amount;
    r.created_ms = real_now;
    m_last_recharge_no = r.order_no;
    m_recharges[r.order_no] = r;
    return ok(Json { { "payUrl", m_pay_base + r.order_no }, { "orderNo", r.order_no }, { "amountCents", *amount } });
}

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
        u.wallet_cents = u.wallet_cents.value_or(0) + r.amount_cents;
    }
    return ok(nullptr);
}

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

HttpResponse Commerce::apply_refund(std::string const& name, std::string const& order_no, Json const& body, int64_t real_now)
{
    auto amount = integer_field(body, "refundAmountCents");
    if (!amount || *amount <= 0)
        return bad_request("refundAmountCents");
    auto reason = text_field(body, "reason");
    if (!reason || reason->size() > 500)
        return bad_request("reason");
    auto order = std::find_if(m_orders.begin(), m_orders.end(), [&](Order const& o) { return o.order_no == order_no; });
    if (order == m_orders.end() || order->user != name)
        return fail(200, codes::kOrderNotOwned, "订单不存在或不属于当前账号");
    if (order->status != "PAID")
        return fail(200, codes::kOrderStatus, "当前订单状态不允许申请退款");
    if (*amount > order->refund_limit_cents.value_or(order->price_cents))
        return fail(200, codes::kRefundTooMuch, "退款金额超过订单原价");
    for (auto const& r : m_refunds)
        if (r.order_no == order_no && (r.status == "PENDING" || r.status == "EXECUTING"))
            return fail(200, codes::kRefundOpen, "该订单已有未完结的退款申请");
    if (real_now >= order->refund_until_ms)
        return fail(200, codes::kRefundWindow, "REFUND_WINDOW_EXPIRED: 退款申请窗口已过");
    RefundApplication r;
    r.refund_no = next_no("RF");
    r.order_no = order_no;
    r.amount_cents = *amount;
    m_last_refund_no = r.refund_no;
    m_refunds.push_back(r);
    return ok(nullptr);
}

bool Commerce::set_payment_state(std::string const& pay_no, std::string const& state,
    std::optional<std::string> fail_reason)
{
    auto it = m_payments.find(pay_no.empty() ? m_last_pay_no : pay_no);
    if (it == m_payments.end() || (state != "PAID" && state != "FAILED" && state != "CLOSED"))
        return false;
    if (it->second.state != "PENDING")
        return true;
    it->second.state = state;
    if (fail_reason)
        m_fail_reasons[it->first] = *fail_reason;
    return true;
}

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
    p->sold_out = sold_out;
    return true;
}

bool Commerce::set_order_owner(std::string const& order_no, std::string const& name)
{
    auto* order = find_order(order_no);
    if (!order || name.empty())
        return false;
    order->user = name;
    return true;
}

bool Commerce::set_refund_limit(std::string const& order_no, std::optional<int64_t> cents)
{
    auto* order = find_order(order_no);
    if (!order)
        return false;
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
    if (order->channel == "GOLD") {
        auto& u = user(order->user);
        u.wallet_cents = u.wallet_cents.value_or(0) + cents.value_or(order->price_cents);
    }
    return true;
}

bool Commerce::set_recharge_paid(std::string const& order_no)
{
    auto it = m_recharges.find(order_no.empty() ? m_last_recharge_no : order_no);
    if (it == m_recharges.end())
        return false;
    if (it->second.state == "PENDING")
        it->second.state = "PAID";
    return true;
}

bool Commerce::settle_refund(std::string const& refund_no, std::string const& status, std::string const& comment, int64_t real_now)
{
    auto key = refund_no.empty() ? m_last_refund_no : refund_no;
    auto r = std::find_if(m_refunds.begin(), m_refunds.end(), [&](auto const& x) { return x.refund_no == key; });
    if (r == m_refunds.end() || (status != "EXECUTING" && status != "EXECUTED" && status != "FAILED"))
        return false;
    r->status = status;
    if (status == "FAILED") {
        r->fail_reason = comment.empty() ? "不符合退款条件" : comment;
        return true;
    }
    r->review_comment = comment;
    if (status == "EXECUTED") {
        auto order = std::find_if(m_orders.begin(), m_orders.end(), [&](Order const& o) { return o.order_no == r->order_no; });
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

bool Commerce::set_wallet(std::string const& name, std::optional<int64_t> cents)
{
    user(name).wallet_cents = cents;
    return true;
}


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
