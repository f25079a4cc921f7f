#pragma once

#include "curl_url.h"
#include "result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace talvorin::net {

using Header = std::pair<std::string, std::string>;

// Whether a text would end a header line early or start another one if it
// were written into one: CR, LF or NUL anywhere.
bool breaks_header_line(std::string_view text);

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string data;
};

struct HttpRequest {
    std::string method { "GET" };
    std::string url;
    // When set, `url` already parsed by libcurl's URL parser (the same
    // address): sent as it is, so libcurl does not read `url` again.
    CurlUrl parsed_url;
    // Sent as given; a name or value that breaks its header line fails the
    // request before anything is sent. The client adds Accept: */* unless one
    // of these names Accept, never sends a User-Agent, and sets Content-Type
    // itself only for a form.
    std::vector<Header> headers;
    // A raw body (sent whenever present, GET included) or a multipart form.
    std::optional<std::string> body;
    std::vector<FormPart> form;

    // Streaming hooks for large downloads (the updater). Both run on the main
    // thread. `on_start` receives the Content-Length when the server sent one;
    // `on_chunk` receives the length of what arrived since its last call. When
    // `on_chunk` is set the body is still accumulated into HttpResponse::body.
    std::function<void(std::optional<std::uint64_t> content_length)> on_start;
    std::function<void(std::size_t chunk_length)> on_chunk;

    // Upper bound on the body size; exceeding it fails the request.
    std::optional<std::uint64_t> max_body_bytes;
    // Total limit, connect to last body byte (the shared client's is 20 s).
    std::optional<long> timeout_ms;
};

struct HttpResponse {
    long status { 0 };
    std::vector<Header> headers; // names as received
    std::string body; // raw bytes

    // The first header with this name, compared case-insensitively.
    std::optional<std::string> header(std::string_view name) const;
};

// Why a request failed: the connection or request (`Request`), or reading the
// body once the status line arrived (`ReadBody`). Callers pick their prefix.
enum class FailureStage { Request, ReadBody };

struct HttpFailure {
    FailureStage stage;
    std::string description;
};

using HttpOutcome = std::variant<HttpResponse, HttpFailure>;
using HttpCompletion = std::function<void(HttpOutcome)>;

// The shared HTTP client: a libcurl multi handle with a shared connection
// cache, driven by the GTK main context (g_main_context_default) itself, so a
// request never leaves the main thread and that context must be iterated (a
// running GMainLoop or gtk_main). Built on first use and never rebuilt. Call
// it on the main thread; any number of requests may be in flight, and each
// completion runs there in completion order, never inside `perform`.
// Redirects are followed (at most 10, http and https only), except that a
// request carrying a body fails rather than follow one to another origin
// (scheme, host and port), so the body never reaches a server it was not
// meant for. TLS peers are verified, and at most 8 idle connections per host
// are kept for reuse.
class HttpClient {
public:
    static HttpClient& shared();

    void perform(HttpRequest request, HttpCompletion done);

    HttpClient(HttpClient const&) = delete;
    HttpClient& operator=(HttpClient const&) = delete;

private:
    HttpClient();
    ~HttpClient();
    struct Impl;
    Impl* m_impl;
};

}
