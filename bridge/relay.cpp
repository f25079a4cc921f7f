/*
 * Carries an `api_request` from its JSON arguments to its JSON reply. The arguments are read into
 * ApiRequestArgs, build_api_request checks them and turns them into an HTTP request, and the
 * shared client sends it. The client's outcome goes through relay_outcome and to_json before it
 * reaches `done`. A fault in the first two steps goes straight to `done` and nothing is sent.
 */
#include "relay.h"

#include "args.h"
#include "relay_address.h"
#include "retry_after.h"
#include "utf8_lossy.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace talvorin {

namespace {

    constexpr std::string_view kCommand = "api_request";

    // Full Unicode upper-casing ("ß" becomes "SS"), so only true spellings of
    // the four methods pass.
    std::string upper_case(std::string const& text)
    {
        // Capital ASCII letters upper-case to themselves in every locale.
        if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            return text;
        // The string GLib returns belongs to the caller, so g_free is its deleter.
        std::unique_ptr<gchar, decltype(&g_free)> upper(
            g_utf8_strup(text.c_str(), static_cast<gssize>(text.size())), g_free);
        return upper ? std::string(upper.get()) : text;
    }

}

Json to_json(RelayReply reply)
{
    Json json = Json::object();
    json.get_ref<Json::object_t&>().reserve(3);
    json["status"] = reply.status;
    json["body"] = std::move(reply.body);
    // The key is set even without a value, so the reply has the same three keys each time.
    json["retryAfter"] = reply.retry_after ? Json(*reply.retry_after) : Json(nullptr);
    return json;
}

Result<ApiRequestArgs> read_api_request_args(Json const& args)
{
    auto method = required_text(args, kCommand, "method");
    if (!method)
        return method.error();
    auto path = required_text(args, kCommand, "path");
    if (!path)
        return path.error();
    // Two layers: the Result fails when the argument cannot be read, while the optional inside it
    // may be empty in a successful read.
    auto body = optional_text(args, kCommand, "body");
    if (!body)
        return body.error();
    auto token = optional_text(args, kCommand, "token");
    if (!token)
        return token.error();
    return ApiRequestArgs { std::move(*method), std::move(*path), std::move(*body), std::move(*token) };
}

Result<net::HttpRequest> build_api_request(ApiRequestArgs args, std::string_view api_base)
{
    std::string method = upper_case(args.method);
    // The comparison uses the upper-cased text, so "get" passes as "GET" and "patch" is refused as
    // "unsupported method: PATCH".
    if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE")
        return Error { "unsupported method: " + method };

    // Must come before the token is put into the Authorization header below, where a line break
    // would end that header early.
    if (args.token && net::breaks_header_line(*args.token))
        return make_error("request", "the token contains a CR, LF or NUL character");
    auto target = relay_target(api_base, args.path);
    if (!target)
        return make_error("request", target.error().message);

    net::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(target->address);
    request.parsed_url = std::move(target->url);
    request.max_body_bytes = kMaxRelayReplyBytes;
    request.headers.emplace_back("Accept", "application/json");
    // An empty token counts as none and sends no Authorization header.
    if (args.token && !args.token->empty())
        request.headers.emplace_back("Authorization", "Bearer " + *args.token);
    // Tests presence, not content: unlike an empty token, an empty body still gets its
    // Content-Type.
    if (args.body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(*args.body);
    }
    return request;
}

Result<Json> relay_outcome(net::HttpOutcome outcome, std::string_view request_prefix, RetryAfterField retry_after)
{
    if (auto* failure = std::get_if<net::HttpFailure>(&outcome)) {
        // Only a failure while reading the body gets the fixed prefix; failures at other stages
        // take the caller's.
        std::string prefix = failure->stage == net::FailureStage::ReadBody ? "read body" : std::string(request_prefix);
        return make_error(std::move(prefix), failure->description);
    }
    auto& response = std::get<net::HttpResponse>(outcome);
    RelayReply reply;
    reply.status = response.status;
    // Moved rather than copied when already UTF-8, as replies nearly always are.
    reply.body = is_valid_utf8(response.body) ? std::move(response.body) : utf8_lossy(response.body);
    // With AlwaysNull the header is not looked at and `retry_after` stays empty, which to_json
    // writes as null.
    if (retry_after == RetryAfterField::FromResponse) {
        auto header = response.header("Retry-After");
        reply.retry_after = parse_retry_after(header ? std::optional<std::string_view>(*header) : std::nullopt);
    }
    return to_json(std::move(reply));
}

// Refusals call `done` before this returns, on the calling thread, so callers must be on the main
// thread and ready for that.
void api_request(Json const& args, std::string const& api_base, RelayDone done)
{
    auto read = read_api_request_args(args);
    if (!read)
        return done(read.error());
    auto request = build_api_request(std::move(*read), api_base);
    if (!request)
        return done(request.error());
    // `done` is moved only here, after the early exits that still need it.
    net::HttpClient::shared().perform(std::move(*request), [done = std::move(done)](net::HttpOutcome outcome) {
        done(relay_outcome(std::move(outcome), "request", RetryAfterField::FromResponse));
    });
}

}
