#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

using Json = nlohmann::ordered_json;

// A request as the handlers see it: the transport has already read it whole.
struct HttpRequest {
    std::string method; // upper case
    std::string path; // without the query, still percent-encoded
    std::string query; // after "?", raw
    std::string body;
    std::string content_type;
    std::string authorization;
    bool from_loopback = true;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Service error codes. The business codes are the ones the viewer branches on;
// the small ones mirror the HTTP status they travel with.
namespace codes {
constexpr int kOk = 0;
constexpr int kBadRequest = 400;
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kTooLarge = 413;
constexpr int kRateLimited = 429;
constexpr int kInternal = 500;

constexpr int kAccountTaken = 101002;
constexpr int kBadCredentials = 101003;
constexpr int kAvatarType = 102001;
constexpr int kAvatarSize = 102002;

constexpr int kPaidContent = 103022;
constexpr int kSalesClosed = 103023;
constexpr int kFreeContent = 103024;
constexpr int kAlreadyUnlocked = 103029;
constexpr int kCouponUnavailable = 103031;

constexpr int kOrderNotOwned = 104002;
constexpr int kOrderStatus = 104005;
constexpr int kRefundOpen = 104011;
constexpr int kRefundTooMuch = 104012;
constexpr int kRefundWindow = 104013;
constexpr int kPaymentUnlocked = 104026;
constexpr int kSoldOut = 104027;
constexpr int kPaymentPending = 104029;
constexpr int kPaymentUnknown = 104030;

constexpr int kBalanceLow = 106002;
constexpr int kNoWallet = 106010;
constexpr int kRechargeUnpaid = 106602;
constexpr int kRechargeUnknown = 106603;
}

// The service's envelope {code, message, data}.
HttpResponse ok(Json data);
HttpResponse fail(int http_status, int code, std::string_view message);
HttpResponse bad_request(std::string_view what);
HttpResponse not_found();
HttpResponse unauthorized();
HttpResponse plain(int status, std::string content_type, std::string body);

std::string url_decode(std::string_view text, bool plus_is_space);
std::map<std::string, std::string> parse_query(std::string_view query);
// Percent-decoded path segments; empty segments are dropped.
std::vector<std::string> split_path(std::string_view path);
std::optional<std::string> bearer_token(std::string_view authorization);

// Reads the body as a JSON object; anything else is nullopt.
std::optional<Json> body_object(HttpRequest const& request);

// Typed field readers: nullopt when absent or of another type.
std::optional<std::string> text_field(Json const& object, char const* name);
std::optional<int64_t> integer_field(Json const& object, char const* name);
std::optional<bool> bool_field(Json const& object, char const* name);

// Query numbers: nullopt when absent, fallback on bad input is the caller's job.
std::optional<int64_t> parse_int(std::string_view text);

// ISO 8601 in UTC with a zone designator, and without one (how the service
// writes match times).
std::string iso_utc(int64_t epoch_ms);
std::string iso_naive(int64_t epoch_ms); // UTC, no zone
std::string iso_micros_naive(int64_t epoch_ms);

}
