// Round trips to a loopback server: api_request (libcurl driven by the GLib
// main loop, JSON reply) side by side with raw libcurl reusing connections.
// Run: build/bench/relay/relay_bench
#include "relay.h"
#include "test_http_server.h"
#include "test_main_loop.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>

namespace {

using talvorin::Json;
using talvorin::Result;
using talvorin::testing::CannedResponse;
using talvorin::testing::LoopbackServer;
using talvorin::testing::ReceivedRequest;

// The window benchmarks start this many requests before they look at the total, so it must not
// exceed kRequestsPerWindowRun.
constexpr int kInFlight = 16;
constexpr int kRequestsPerWindowRun = 320;

// The function-local static starts the server at the first call and keeps it for all benchmarks.
// Its connection count therefore runs on from one benchmark to the next, and the window benchmarks
// subtract the count they began with.
LoopbackServer& server()
{
    static LoopbackServer instance {
        [](ReceivedRequest const&) {
            CannedResponse response;
            response.headers.emplace_back("Content-Type", "application/json");
            response.body
                = R"({"code":0,"message":"ok","data":{"records":[{"id":1,"home":"北京国安","away":"上海申花","score":"1-0"}],"total":1}})";
            return response;
        },
        false
    };
    return instance;
}

// The relay benchmarks pass the same address as a base and a path. Change them together, or the
// compared sides fetch different things.
std::string url() { return server().origin() + "/api/vuvidere/matches?page=1"; }

// libcurl may deliver one body in several calls, so each piece is appended. Returning anything but
// size * count makes libcurl fail the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// libcurl holds the address of body from the constructor on, so an object must stay where it was
// built; the window benchmark keeps its handles behind unique_ptr.
struct EasyHandle {
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    std::string body;
    EasyHandle()
    {
        curl_easy_setopt(easy, CURLOPT_URL, url().c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 20000L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    }
    ~EasyHandle()
    {
        // The handle refers to the header list without copying it, so the list is freed only after
        // the handle.
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

void BM_RawCurlSequential(benchmark::State& state)
{
    // Built outside the timed loop and used for all iterations, which lets libcurl reuse the
    // connection it keeps with the handle.
    EasyHandle handle;
    for (auto _ : state) {
        handle.body.clear();
        if (curl_easy_perform(handle.easy) != CURLE_OK)
            state.SkipWithError("curl failed");
        benchmark::DoNotOptimize(handle.body);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ApiRequestSequential(benchmark::State& state)
{
    Json args = { { "method", "GET" }, { "path", "/matches?page=1" } };
    std::string base = server().origin() + "/api/vuvidere";
    for (auto _ : state) {
        bool done = false;
        talvorin::api_request(args, base, [&](Result<Json> reply) {
            if (!reply.ok() || reply.value()["status"] != 200)
                state.SkipWithError("relay failed");
            done = true;
        });
        // The callback writes to this iteration's done through a reference, so the iteration must
        // not end before it has run.
        talvorin::testing::spin_until([&] { return done; });
    }
    state.SetItemsProcessed(state.iterations());
}

// The shared client alone (no argument reading, address building or JSON
// reply): separates the cost of the main-loop driving from the relay's own.
void BM_HttpClientSequential(benchmark::State& state)
{
    for (auto _ : state) {
        bool done = false;
        talvorin::net::HttpRequest request;
        request.url = url();
        request.headers.emplace_back("Accept", "application/json");
        talvorin::net::HttpClient::shared().perform(std::move(request), [&](talvorin::net::HttpOutcome outcome) {
            if (!std::holds_alternative<talvorin::net::HttpResponse>(outcome))
                state.SkipWithError("client failed");
            done = true;
        });
        talvorin::testing::spin_until([&] { return done; });
    }
    state.SetItemsProcessed(state.iterations());
}

// Raw libcurl keeping 16 transfers in flight on one multi handle.
void BM_RawCurl16InFlight(benchmark::State& state)
{
    CURLM* multi = curl_multi_init();
    int const connections = server().connections();
    std::vector<std::unique_ptr<EasyHandle>> handles;
    for (int i = 0; i < kInFlight; ++i)
        handles.push_back(std::make_unique<EasyHandle>());
    for (auto _ : state) {
        int started = 0, finished = 0;
        // No handle is attached here: the previous iteration ended with all 320 transfers finished
        // and removed. Open connections stay with the multi handle, not the easy ones, and can be
        // reused.
        for (auto& handle : handles) {
            handle->body.clear();
            curl_multi_add_handle(multi, handle->easy);
            ++started;
        }
        while (finished < kRequestsPerWindowRun) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                if (message->data.result != CURLE_OK)
                    state.SkipWithError("curl failed");
                // Copied out first, because removing the handle invalidates message. A finished
                // handle has to be removed before it can be added again.
                CURL* easy = message->easy_handle;
                curl_multi_remove_handle(multi, easy);
                ++finished;
                if (started < kRequestsPerWindowRun) {
                    curl_multi_add_handle(multi, easy);
                    ++started;
                }
            }
            if (finished < kRequestsPerWindowRun)
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    handles.clear();
    curl_multi_cleanup(multi);
    state.SetItemsProcessed(state.iterations() * kRequestsPerWindowRun);
    // 16 new connections over one iteration would give 16 / 320 = 0.05; more iterations on the
    // same connections bring it closer to zero.
    state.counters["connections_per_request"] = static_cast<double>(server().connections() - connections)
        / static_cast<double>(state.iterations() * kRequestsPerWindowRun);
}

// api_request keeping 16 calls in flight: each completion starts the next.
void BM_ApiRequest16InFlight(benchmark::State& state)
{
    Json args = { { "method", "GET" }, { "path", "/matches?page=1" } };
    std::string base = server().origin() + "/api/vuvidere";
    int const connections = server().connections();
    for (auto _ : state) {
        int started = 0, finished = 0;
        // A std::function, since the lambda has to call itself. started goes up before the call,
        // so a completion running inside it would already see the new count. Completions 1 to 304
        // start another request and the last 16 start none, so finished stops at exactly 320.
        std::function<void()> start_one = [&] {
            ++started;
            talvorin::api_request(args, base, [&](Result<Json> reply) {
                if (!reply.ok())
                    state.SkipWithError("relay failed");
                ++finished;
                if (started < kRequestsPerWindowRun)
                    start_one();
            });
        };
        for (int i = 0; i < kInFlight; ++i)
            start_one();
        talvorin::testing::spin_until([&] { return finished == kRequestsPerWindowRun; });
    }
    state.SetItemsProcessed(state.iterations() * kRequestsPerWindowRun);
    state.counters["connections_per_request"] = static_cast<double>(server().connections() - connections)
        / static_cast<double>(state.iterations() * kRequestsPerWindowRun);
}

// Rates come from wall-clock time, because a round trip is partly waiting, which the CPU time of
// this thread would leave out.
BENCHMARK(BM_RawCurlSequential)->UseRealTime();
BENCHMARK(BM_HttpClientSequential)->UseRealTime();
BENCHMARK(BM_ApiRequestSequential)->UseRealTime();
BENCHMARK(BM_RawCurl16InFlight)->UseRealTime();
BENCHMARK(BM_ApiRequest16InFlight)->UseRealTime();

}

int main(int argc, char** argv)
{
    // Done before any benchmark creates a handle or starts the server, while the program is still
    // setting up.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
