#pragma once

#include "command.h"
#include "http_client.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin {

// Replies larger than this fail with "read body: ". The interface's largest
// replies (match lists, every bookmaker's odds) stay far below a few MiB, so the
// bound only stops a runaway or hostile server from exhausting memory.
inline constexpr std::uint64_t kMaxRelayReplyBytes = 16u << 20;

// What `api_request` and `upload_avatar` resolve with.
struct RelayReply {
    long status { 0 };
    std::string body; // UTF-8
    std::optional<std::uint64_t> retry_after;
};

// {"status", "body", "retryAfter"} in that order; retryAfter null when absent.
Json to_json(RelayReply reply);

// Completions run on the GTK main thread.
using RelayDone = std::function<void(Result<Json>)>;

struct ApiRequestArgs {
    std::string method;
    std::string path;
    std::optional<std::string> body;
    std::optional<std::string> token;
};

// The bridge's reading of the argument object (missing or mistyped keys).
Result<ApiRequestArgs> read_api_request_args(Json const& args);

// The request `api_request` sends to `api_base`, or "unsupported method: X" /
// "request: ..." when it cannot be sent at all (an address outside the API
// base, a token that would break its header line).
Result<net::HttpRequest> build_api_request(ApiRequestArgs args, std::string_view api_base);

// Whether a reply carries the response's Retry-After (api_request) or always
// null (upload_avatar).
enum class RetryAfterField { FromResponse, AlwaysNull };

// Turns the client's outcome into the reply: a response of any status is a
// successful relay; failures get `request_prefix` or "read body".
Result<Json> relay_outcome(net::HttpOutcome outcome, std::string_view request_prefix, RetryAfterField retry_after);

// Reads `args`, sends the request with the shared client and calls `done`
// once on the main thread with the RelayReply or the rejection text.
void api_request(Json const& args, std::string const& api_base, RelayDone done);

}
