#include "http_client.h"

#include "curl_library.h"
#include "http_client_loop.h"
#include "main_context.h"
#include "multipart.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace talvorin::net {

namespace {

    constexpr long kDefaultTimeoutMs = 20'000;
    constexpr long kMaxRedirects = 10;
    // The idle-connection bound holds for all hosts together, so it keeps at
    // most 8 per host too (the service's host is the one this client talks
    // to). Connections in use are not limited; beyond 8 idle, the oldest
    // finished ones are closed instead of kept.
    constexpr long kIdleConnections = 8;

    bool iequals(std::string_view a, std::string_view b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
    }

    bool names_header(std::vector<Header> const& headers, std::string_view name)
    {
        return std::any_of(headers.begin(), headers.end(), [&](Header const& h) { return iequals(h.first, name); });
    }

    struct CurlSlistDeleter {
        void operator()(curl_slist* list) const { curl_library().slist_free_all(list); }
    };
    using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

    struct EasyDeleter {
        void operator()(CURL* easy) const { curl_library().easy_cleanup(easy); }
    };
    using Easy = std::unique_ptr<CURL, EasyDeleter>;

    struct Transfer {
        HttpRequest request; // its callbacks moved out into the three below
        std::function<void(std::optional<std::uint64_t>)> on_start;
        std::function<void(std::size_t)> on_chunk;
        HttpCompletion done;
        Easy easy;
        CurlSlist header_list;
        std::string upload; // the bytes curl sends; must outlive the transfer
        bool carries_body { false };
        HttpResponse response;
        bool head_received { false };
        bool redirecting { false };
        std::string write_failure;
        char error_text[CURL_ERROR_SIZE] {};

        // Streaming news gathered inside libcurl's callbacks and handed to the
        // caller once libcurl has returned, so a callback may start requests.
        bool start_pending { false };
        std::optional<std::uint64_t> content_length;
        std::size_t chunk_pending { 0 };
        bool news_queued { false };
    };

    // Transfers with streaming news for their caller, in arrival order.
    std::vector<Transfer*>& transfers_with_news()
    {
        static std::vector<Transfer*> queue;
        return queue;
    }

    void queue_news(Transfer& transfer)
    {
        if (!std::exchange(transfer.news_queued, true))
            transfers_with_news().push_back(&transfer);
    }

    std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0)
    {
        char* text = nullptr;
        if (curl_library().url_get(url, part, &text, flags) != CURLUE_OK)
            return {};
        std::string out(text);
        curl_library().free(text);
        std::transform(out.begin(), out.end(), out.begin(), [](char c) { return g_ascii_tolower(c); });
        return out;
    }

    // "scheme://host:port" of `location` read against `current` (a redirect's
    // Location may be relative), or nothing when it does not parse.
    std::optional<std::string> origin_of(char const* current, std::string const& location)
    {
        CurlUrl url(curl_library().url());
        if (!url || curl_library().url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK)
            return std::nullopt;
        if (!location.empty()
            && curl_library().url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE)
                != CURLUE_OK)
            return std::nullopt;
        return url_part(url.get(), CURLUPART_SCHEME) + "://" + url_part(url.get(), CURLUPART_HOST) + ":"
            + url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    }

    // A body goes only to the origin it was addressed to: a redirect elsewhere
    // fails the request instead of replaying the body (a password, say) there.
    bool redirect_allowed(Transfer const& transfer)
    {
        if (!transfer.carries_body)
            return true;
        char* current = nullptr;
        curl_library().easy_info(transfer.easy.get(), CURLINFO_EFFECTIVE_URL, &current);
        auto location = transfer.response.header("Location");
        if (!current || !location)
            return false;
        auto target = origin_of(current, *location);
        return target && target == origin_of(transfer.request.url.c_str(), {});
    }

    std::optional<std::uint64_t> content_length_of(std::vector<Header> const& headers)
    {
        for (auto const& [name, value] : headers) {
            if (!iequals(name, "Content-Length"))
                continue;
            if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            return g_ascii_strtoull(value.c_str(), nullptr, 10);
        }
        return std::nullopt;
    }

    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (
            !text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
            text.remove_suffix(1);
        return text;
    }

    size_t on_header_line(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        auto& response = transfer->response;

        if (line.starts_with("HTTP/")) {
            // A new response in the chain (after a redirect or a 1xx): only the
            // final one's headers count. Room for a usual head at once.
            response.headers.clear();
            response.headers.reserve(8);
            transfer->head_received = false;
            transfer->redirecting = false;
        } else if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_library().easy_info(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &code);
            bool redirect = (code == 301 || code == 302 || code == 303 || code == 307 || code == 308)
                && names_header(response.headers, "Location");
            if (code >= 200 && !redirect) {
                transfer->head_received = true;
                auto length = content_length_of(response.headers);
                // Room for the announced body at once, so a large reply is not
                // copied as it grows; only within the bound, since an announced
                // length is no promise and the bound is what limits memory.
                auto limit = transfer->request.max_body_bytes;
                if (length && limit && *length <= *limit && code != 204 && code != 304
                    && transfer->request.method != "HEAD")
                    response.body.reserve(static_cast<std::size_t>(*length));
                if (transfer->on_start) {
                    transfer->start_pending = true;
                    transfer->content_length = length;
                    queue_news(*transfer);
                }
            }
            transfer->redirecting = redirect;
            if (redirect && !redirect_allowed(*transfer)) {
                transfer->write_failure = "redirect to another origin refused for a request with a body";
                return 0; // makes curl fail the transfer instead of following
            }
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!response.headers.empty()) {
                response.headers.back().second += ' ';
                response.headers.back().second += trim(line);
            }
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            response.headers.emplace_back(
                std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
        }
        return size * count;
    }

    size_t on_body_bytes(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        size_t length = size * count;
        if (transfer->redirecting)
            return length;
        auto limit = transfer->request.max_body_bytes;
        if (limit && transfer->response.body.size() + length > *limit) {
            transfer->write_failure = "response body exceeds " + std::to_string(*limit) + " bytes";
            return 0; // makes curl fail the transfer with a write error
        }
        transfer->response.body.append(data, length);
        if (transfer->on_chunk) {
            transfer->chunk_pending += length;
            queue_news(*transfer);
        }
        return length;
    }

}

bool breaks_header_line(std::string_view text)
{
    // One pass over the text (a set lookup would search the set per byte).
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (auto const& [key, value] : headers) {
        if (iequals(key, name))
            return value;
    }
    return std::nullopt;
}

struct HttpClient::Impl {
    CURLM* multi { nullptr };
    std::unique_ptr<MultiDriver> driver;
    std::vector<Easy> spare_handles;
    // A finished transfer's unsent news and outcome, for its caller.
    struct Completion {
        std::optional<std::optional<std::uint64_t>> start;
        std::size_t chunk;
        std::function<void(std::optional<std::uint64_t>)> on_start;
        std::function<void(std::size_t)> on_chunk;
        HttpCompletion done;
        HttpOutcome outcome;

        void operator()()
        {
            if (start)
                on_start(*start);
            if (chunk)
                on_chunk(chunk);
            done(std::move(outcome));
        }
    };
    // Finished transfers' completions, not yet handed to their callers, and
    // those being handed over.
    std::vector<Completion> completed;
    std::vector<Completion> completing;
    bool in_turn { false };
    bool started_in_turn { false };

    void configure(CURL* easy);
    void start(std::unique_ptr<Transfer> transfer);
    void send_now();
    void collect_finished();
    void after_work();
    Completion finish(Transfer* transfer, CURLcode code);
};

// The options every request shares. A handle is reset before it is used
// again rather than only given the next request's options: libcurl 7.88 keeps
// some of a finished transfer's state on the handle (a kept connection found
// dead while sending was then failed with "Send failure" instead of being
// retried on a fresh one), and a reset clears it.
void HttpClient::Impl::configure(CURL* easy)
{
    auto const& curl = curl_library();
    driver->adopt(easy);
    curl.easy_set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_set(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_set(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl.easy_set(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_set(easy, CURLOPT_HEADERFUNCTION, on_header_line);
    curl.easy_set(easy, CURLOPT_WRITEFUNCTION, on_body_bytes);
}

void HttpClient::Impl::start(std::unique_ptr<Transfer> owned)
{
    auto const& curl = curl_library();
    Transfer* transfer = owned.get();
    auto& request = transfer->request;

    if (!spare_handles.empty()) {
        transfer->easy = std::move(spare_handles.back());
        spare_handles.pop_back();
        curl.easy_reset(transfer->easy.get());
    } else {
        transfer->easy.reset(curl.easy_init());
    }
    CURL* easy = transfer->easy.get();
    if (!easy) {
        post_to_main([done = std::move(transfer->done)] {
            done(HttpFailure { FailureStage::Request, "out of memory" });
        });
        return;
    }
    configure(easy);
    curl_slist* list = nullptr;
    std::string line;
    for (auto const& [name, value] : request.headers) {
        line.assign(name).append(": ").append(value);
        list = curl.slist_append(list, line.c_str());
    }
    // curl would otherwise wait for "100 Continue" before sending large bodies.
    list = curl.slist_append(list, "Expect:");

    bool const has_upload = !request.form.empty() || request.body.has_value();
    transfer->carries_body = has_upload;
    if (!request.form.empty()) {
        auto form = make_multipart(request.form);
        transfer->upload = std::move(form.body);
        list = curl.slist_append(list, ("Content-Type: " + form.content_type).c_str());
    } else if (request.body) {
        transfer->upload = std::move(*request.body);
        request.body.reset();
    }
    // curl labels everything it posts as a form (x-www-form-urlencoded), a POST
    // without a body too: a raw body, or none, carries no Content-Type unless
    // the caller names one.
    if (request.form.empty() && (has_upload || request.method == "POST")
        && !names_header(request.headers, "Content-Type"))
        list = curl.slist_append(list, "Content-Type:");
    transfer->header_list.reset(list);

    curl.easy_set(easy, CURLOPT_PRIVATE, transfer);
    if (request.parsed_url)
        curl.easy_set(easy, CURLOPT_CURLU, request.parsed_url.get());
    else
        curl.easy_set(easy, CURLOPT_URL, request.url.c_str());
    curl.easy_set(easy, CURLOPT_TIMEOUT_MS, request.timeout_ms.value_or(kDefaultTimeoutMs));
    curl.easy_set(easy, CURLOPT_HTTPHEADER, list);
    curl.easy_set(easy, CURLOPT_ERRORBUFFER, transfer->error_text);
    curl.easy_set(easy, CURLOPT_HEADERDATA, transfer);
    curl.easy_set(easy, CURLOPT_WRITEDATA, transfer);

    std::string const& method = request.method;
    if (has_upload || method == "POST") {
        // POSTFIELDS with a custom method sends the body for any method (GET
        // included); plain POST keeps curl's browser-like redirect handling.
        curl.easy_set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->upload.size()));
        curl.easy_set(easy, CURLOPT_POSTFIELDS, transfer->upload.data());
        if (method != "POST")
            curl.easy_set(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl.easy_set(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl.easy_set(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl.easy_set(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    if (CURLMcode added = curl.multi_add_handle(multi, easy); added != CURLM_OK) {
        post_to_main([done = std::move(transfer->done), text = std::string(curl.multi_strerror(added))] {
            done(HttpFailure { FailureStage::Request, text });
        });
        spare_handles.push_back(std::move(transfer->easy));
        return;
    }
    owned.release(); // owned by the multi handle until finish()
}

// The caller's completion, ready to run once the transfer is gone.
HttpClient::Impl::Completion HttpClient::Impl::finish(Transfer* raw, CURLcode code)
{
    auto const& curl = curl_library();
    std::unique_ptr<Transfer> transfer(raw);
    CURL* easy = transfer->easy.get();
    curl.multi_remove_handle(multi, easy);

    HttpOutcome outcome;
    if (code == CURLE_OK) {
        curl.easy_info(easy, CURLINFO_RESPONSE_CODE, &transfer->response.status);
        outcome = std::move(transfer->response);
    } else {
        std::string description = !transfer->write_failure.empty() ? transfer->write_failure
            : transfer->error_text[0]                              ? std::string(transfer->error_text)
                                                                   : std::string(curl.easy_strerror(code));
        outcome = HttpFailure { transfer->head_received ? FailureStage::ReadBody : FailureStage::Request,
            std::move(description) };
    }
    spare_handles.push_back(std::move(transfer->easy));
    // News not yet handed over leaves the queue with the transfer and comes
    // just before its completion.
    if (transfer->news_queued) {
        auto& queue = transfers_with_news();
        queue.erase(std::remove(queue.begin(), queue.end(), raw), queue.end());
    }
    Completion completion { std::nullopt, transfer->chunk_pending, std::move(transfer->on_start),
        std::move(transfer->on_chunk), std::move(transfer->done), std::move(outcome) };
    if (transfer->start_pending)
        completion.start = transfer->content_length;
    return completion;
}

// Lets libcurl act on the transfers just added (connect, or send on a kept
// connection) without waiting for the main loop's next iteration.
void HttpClient::Impl::send_now()
{
    driver->act(CURL_SOCKET_TIMEOUT, 0);
}

// Every finished transfer is taken out before any completion runs, since a
// completion may start new requests on the same multi handle.
void HttpClient::Impl::collect_finished()
{
    int queued = 0;
    while (CURLMsg* message = curl_library().multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer* transfer = nullptr;
        curl_library().easy_info(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        completed.push_back(finish(transfer, message->data.result));
    }
}

void HttpClient::Impl::after_work()
{
    // Rounds after one action of the driver: requests that completions start
    // (a caller keeping several in flight) go out at once, a few rounds at
    // most so the rest of the main loop still gets its turn.
    constexpr int kRoundsPerTurn = 4;
    in_turn = true;
    for (int round = 1;; ++round) {
        // Heads and chunks first: each reaches its caller before its completion.
        auto news = std::exchange(transfers_with_news(), {});
        for (Transfer* transfer : news) {
            transfer->news_queued = false;
            if (std::exchange(transfer->start_pending, false))
                transfer->on_start(transfer->content_length);
            if (auto length = std::exchange(transfer->chunk_pending, 0))
                transfer->on_chunk(length);
        }
        collect_finished();
        started_in_turn = false;
        // The two lists trade places, so neither is allocated afresh per turn;
        // nothing collects while completions run (a turn's requests wait).
        completing.swap(completed);
        for (auto& complete : completing)
            complete();
        completing.clear();
        if (!started_in_turn || round == kRoundsPerTurn)
            break;
        send_now();
    }
    in_turn = false;
}

HttpClient& HttpClient::shared()
{
    // Built once, on first use, and kept for the life of the process.
    static HttpClient* client = new HttpClient();
    return *client;
}

HttpClient::HttpClient()
    : m_impl(new Impl)
{
    m_impl->multi = curl_library().multi_init();
    if (!m_impl->multi) {
        std::fprintf(stderr, "http client construction: cannot create the transfer engine\n");
        std::abort();
    }
    m_impl->driver = std::make_unique<MultiDriver>(
        m_impl->multi, g_main_context_default(), [impl = m_impl] { impl->after_work(); });
    m_impl->driver->keep_idle_connections(kIdleConnections);
}

HttpClient::~HttpClient()
{
    // Transfers still in flight are dropped without a completion. The driver
    // goes last: closing the kept connections still reaches it.
    curl_library().multi_cleanup(m_impl->multi);
    m_impl->driver.reset();
    delete m_impl;
}

void HttpClient::perform(HttpRequest request, HttpCompletion done)
{
    for (auto const& [name, value] : request.headers) {
        if (breaks_header_line(name) || breaks_header_line(value)) {
            post_to_main([done = std::move(done), name = name] {
                done(HttpFailure { FailureStage::Request,
                    "header " + std::string(breaks_header_line(name) ? "name" : name)
                        + " contains a CR, LF or NUL character" });
            });
            return;
        }
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->on_start = std::move(request.on_start);
    transfer->on_chunk = std::move(request.on_chunk);
    transfer->done = std::move(done);
    transfer->request = std::move(request);
    m_impl->start(std::move(transfer));
    if (m_impl->in_turn) {
        m_impl->started_in_turn = true;
        return;
    }
    // The request goes out now; its caller hears of it (even of a failure
    // already known) only from the main loop's next iteration on.
    m_impl->send_now();
    m_impl->collect_finished();
    if (!m_impl->completed.empty() || !transfers_with_news().empty())
        m_impl->driver->wake();
}

}
