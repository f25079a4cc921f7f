// The shared client runs on the main loop itself: these tests hold requests
// open with servers that only move when the main loop has ticked again, so a
// loop blocked by any request would stall them instead of passing.
#include "http_client.h"
#include "relay.h"

#include "test_http_server.h"
#include "test_main_loop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvorin {
namespace {

    using testing::CannedResponse;
    using testing::LoopbackServer;
    using testing::ReceivedRequest;
    using namespace std::chrono_literals;

    // A main-loop timer that counts its ticks.
    class Ticker {
    public:
        // The timer goes on the default main context, so the count rises only while that context
        // is being iterated. `m_ticks` is declared before `m_source` and so already exists when
        // its address is handed to the timer.
        Ticker()
            : m_source(g_timeout_add(
                  5,
                  [](gpointer data) -> gboolean {
                      // The loop increments the counter while server code waits on it from
                      // elsewhere, which is why it is atomic.
                      ++*static_cast<std::atomic<int>*>(data);
                      return G_SOURCE_CONTINUE;
                  },
                  &m_ticks))
        {
        }
        // The source holds a bare pointer into this object, so it has to go before the counter
        // does. Copying is deleted for the same reason: a copy would remove a source it does not
        // own.
        ~Ticker() { g_source_remove(m_source); }
        Ticker(Ticker const&) = delete;
        Ticker& operator=(Ticker const&) = delete;

        int ticks() const { return m_ticks.load(); }

    private:
        std::atomic<int> m_ticks { 0 };
        guint m_source;
    };

    // Server side: waits (at most 20 s, so a broken client fails rather than
    // hangs) until `ready` holds.
    template<typename Ready> void hold_until(Ready ready)
    {
        // The steady clock keeps the limit independent of changes to the system time. The function
        // returns the same way on success and on giving up, so a timeout shows only through the
        // assertions of the test.
        auto give_up = std::chrono::steady_clock::now() + 20s;
        while (!ready() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
    }

    // Server side: the next byte goes out only after the main loop ticked again.
    void after_a_tick(Ticker const& ticker)
    {
        // The count is taken first and must then be exceeded, so ticks from before the call do not
        // help. If 7 ticks have been seen, the byte leaves at the 8th.
        int seen = ticker.ticks();
        hold_until([&] { return ticker.ticks() > seen; });
    }

    TEST(HttpClientOnTheMainLoop, ARelayedRequestCompletesMidDownloadWhileTheLoopKeepsTicking)
    {
        Ticker ticker;
        // With 48 bytes the halfway index is 24: bytes 0 to 23 go out before the archive stops,
        // the other 24 after the relayed reply is in.
        std::string const archive(48, 'a');
        std::string const json = R"({"code":0,"data":[1,2,3]})";
        std::atomic<bool> half_downloaded { false };
        std::atomic<bool> relay_done { false };
        // The archive stops halfway until the relayed reply has arrived; that
        // reply only starts once the archive is halfway.
        LoopbackServer updates { [&](ReceivedRequest const&) {
            CannedResponse response;
            response.body = archive;
            response.before_byte = [&](std::size_t index) {
                // The flag is raised before the wait. In the other order each server would wait
                // for the other, and both would sit out their 20 seconds.
                if (index == archive.size() / 2) {
                    half_downloaded = true;
                    hold_until([&] { return relay_done.load(); });
                }
                after_a_tick(ticker);
            };
            return response;
        } };
        LoopbackServer api { [&](ReceivedRequest const&) {
            CannedResponse response;
            response.body = json;
            response.before_byte = [&](std::size_t index) {
                // Only the first byte waits for the archive. From then on the reply moves at one
                // byte per tick while the archive stands still.
                if (index == 0)
                    hold_until([&] { return half_downloaded.load(); });
                after_a_tick(ticker);
            };
            return response;
        } };

        std::vector<std::string> events;
        std::size_t downloaded = 0;
        std::optional<net::HttpOutcome> download;
        net::HttpRequest request;
        request.url = updates.origin() + "/release.tar.gz";
        request.max_body_bytes = 512ull << 20;
        // This comes to 1,800,000 ms, far beyond the 20 s limit in `hold_until`, so the request's
        // own timeout plays no part here.
        request.timeout_ms = 30 * 60 * 1000;
        request.on_start = [&](std::optional<std::uint64_t>) { events.push_back("download started"); };
        // Runs of chunks are folded into one entry, because how the bytes are split is not fixed.
        // `back()` needs a non-empty vector, so this relies on `on_start` having run first.
        request.on_chunk = [&](std::size_t length) {
            if (events.back() != "download chunk")
                events.push_back("download chunk");
            downloaded += length;
        };
        net::HttpClient::shared().perform(std::move(request), [&](net::HttpOutcome outcome) {
            events.push_back("download done");
            download = std::move(outcome);
        });
        std::optional<Result<Json>> relayed;
        // The flag is set last, after the event is logged. The second half of the archive cannot
        // leave earlier, which fixes the place of "relay done" between the two chunk entries.
        api_request({ { "method", "GET" }, { "path", "/matches" } }, api.origin() + "/api", [&](Result<Json> outcome) {
            events.push_back("relay done");
            relayed = std::move(outcome);
            relay_done = true;
        });

        // Both results are awaited, since the callbacks write to locals of this test by reference.
        ASSERT_TRUE(testing::spin_until([&] { return download && relayed; }));
        ASSERT_TRUE(std::holds_alternative<net::HttpResponse>(*download));
        EXPECT_EQ(std::get<net::HttpResponse>(*download).body, archive);
        EXPECT_EQ(downloaded, archive.size());
        ASSERT_TRUE(relayed->ok()) << relayed->error().message;
        EXPECT_EQ(relayed->value()["body"], json);
        // "download chunk" appears twice because "relay done" came between the halves and ended
        // the first run of chunks.
        EXPECT_EQ(events,
            (std::vector<std::string> {
                "download started", "download chunk", "relay done", "download chunk", "download done" }));
        // Every byte of both waited for a tick of its own.
        EXPECT_GE(ticker.ticks(), static_cast<int>(archive.size() + json.size()));
    }

    TEST(HttpClientOnTheMainLoop, RequestsStartedBetweenTurnsKeepADownloadsNewsBeforeItsCompletion)
    {
        // A big reply is read over several turns; requests started from a
        // timer in between make libcurl carry on with it outside a turn.
        std::string const archive(8 << 20, 'z');
        // The 8 MiB body is sent without any pacing, so the client has plenty to read at once
        // while the 1 ms timer keeps adding requests.
        LoopbackServer updates { [&](ReceivedRequest const&) {
            CannedResponse response;
            response.body = archive;
            return response;
        } };
        LoopbackServer api { [](ReceivedRequest const&) { return CannedResponse {}; } };

        std::vector<std::string> events;
        std::size_t streamed = 0;
        bool finished = false;
        int side_requests = 0;
        int side_replies = 0;
        // The timer owns the heap-allocated function, and the destroy callback frees it when the
        // source is removed. The function refers to locals of the test, so the source must not
        // outlive them.
        guint timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, 1,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_CONTINUE;
            },
            new std::function<void()>([&] {
                // Counting before the request starts keeps `side_replies` from ever running ahead
                // of `side_requests`.
                ++side_requests;
                net::HttpRequest request;
                request.url = api.origin() + "/side";
                // The outcome itself is ignored: a failed side request counts as a reply too, so
                // the final wait does not depend on success.
                net::HttpClient::shared().perform(std::move(request), [&](net::HttpOutcome) { ++side_replies; });
            }),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });

        net::HttpRequest request;
        request.url = updates.origin() + "/release.tar.gz";
        request.max_body_bytes = 512ull << 20;
        request.on_start = [&](std::optional<std::uint64_t>) { events.push_back("start"); };
        request.on_chunk = [&](std::size_t length) {
            // A chunk reported after the completion would fail here, even though the folded event
            // list is checked only at the end.
            EXPECT_FALSE(finished);
            if (events.back() != "chunk")
                events.push_back("chunk");
            streamed += length;
        };
        net::HttpClient::shared().perform(std::move(request), [&](net::HttpOutcome outcome) {
            events.push_back("done");
            // This is set before the assertions because a failing `ASSERT_TRUE` returns from the
            // lambda, and the wait below would then run on to its limit.
            finished = true;
            ASSERT_TRUE(std::holds_alternative<net::HttpResponse>(outcome));
            EXPECT_EQ(std::get<net::HttpResponse>(outcome).body.size(), archive.size());
        });
        ASSERT_TRUE(testing::spin_until([&] { return finished; }));
        // The timer goes first so that `side_requests` stops growing. Only then can the replies
        // still under way catch up with it, and they must, as they write to a local counter.
        g_source_remove(timer);
        ASSERT_TRUE(testing::spin_until([&] { return side_replies == side_requests; }));
        EXPECT_EQ(events, (std::vector<std::string> { "start", "chunk", "done" }));
        EXPECT_EQ(streamed, archive.size());
    }

    std::optional<net::HttpOutcome> fetch(std::string const& url)
    {
        // The completion comes from `await_callback`, so a fetch reads as a blocking call. Callers
        // check the optional before they look at which alternative it holds.
        return testing::await_callback<net::HttpOutcome>([&](net::HttpCompletion done) {
            net::HttpRequest request;
            request.url = url;
            net::HttpClient::shared().perform(std::move(request), std::move(done));
        });
    }

    TEST(HttpClientOnTheMainLoop, AKeptConnectionTheServerResetsLeavesTheLoopIdle)
    {
        // A bare socket lets the test decide how the connection ends. The port stays zero in
        // `address`, so the kernel picks a free one and `getsockname` reads it back for the
        // origin.
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        std::string const origin = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

        // One keep-alive reply per connection; the first connection is reset
        // (RST) once its reply is in and the client holds it idle.
        std::atomic<bool> reset_now { false };
        std::atomic<bool> reset_done { false };
        std::thread server([&] {
            // The thread serves exactly two connections: the one that gets reset and the one the
            // client opens in its place.
            for (int connection = 0; connection < 2; ++connection) {
                int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                std::string received;
                char buffer[1024];
                // One read may bring only part of the request head, so reading goes on until the
                // blank line that ends it.
                while (received.find("\r\n\r\n") == std::string::npos) {
                    auto count = ::read(fd, buffer, sizeof buffer);
                    if (count <= 0)
                        break;
                    received.append(buffer, static_cast<std::size_t>(count));
                }
                // HTTP/1.1 without a "Connection: close" header leaves the connection open for
                // reuse, and the length of 2 tells the client where the body ends without a close.
                std::string_view const reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                [[maybe_unused]] auto written = ::write(fd, reply.data(), reply.size());
                if (connection == 0) {
                    hold_until([&] { return reset_now.load(); });
                    // Lingering switched on with a time of zero makes `close` send a reset instead
                    // of the usual orderly shutdown.
                    linger abort { 1, 0 };
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                }
                ::close(fd);
                // The flag follows the `close`, so the main thread starts measuring only once the
                // socket has been reset.
                if (connection == 0)
                    reset_done = true;
            }
        });

        auto first = fetch(origin + "/first");
        ASSERT_TRUE(first && std::holds_alternative<net::HttpResponse>(*first));
        reset_now = true;
        // The main loop does not turn during this wait, so the client first meets the reset in the
        // iterations counted below.
        hold_until([&] { return reset_done.load(); });

        // The reset socket reports an error and a hang-up until it is closed;
        // a source still watching it would turn the loop without pause.
        bool expired = false;
        // The timer ends the measurement and also wakes the blocking iteration, which might
        // otherwise sleep on. It removes itself after one shot, so `expired` is not written again.
        g_timeout_add(
            200,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &expired);
        int iterations = 0;
        while (!expired) {
            // With `TRUE` the call sleeps until some source is ready. An idle loop therefore makes
            // a handful of rounds in 200 ms, while a source that is permanently ready would make
            // it return at once each time.
            g_main_context_iteration(nullptr, TRUE);
            ++iterations;
        }
        // The bound leaves room for the timer and a little tidying up, yet lies far below what a
        // spinning loop would reach.
        EXPECT_LT(iterations, 20);

        // libcurl finds the connection dead and opens another.
        auto second = fetch(origin + "/second");
        ASSERT_TRUE(second && std::holds_alternative<net::HttpResponse>(*second));
        EXPECT_EQ(std::get<net::HttpResponse>(*second).body, "ok");
        // The second fetch gave the thread its second connection, so its loop has run out and the
        // join can return.
        server.join();
        ::close(listener);
    }

    TEST(HttpClientOnTheMainLoop, AMainLoopRunFromACompletionIsNotSpunByRepliesWaitingForTheClient)
    {
        std::atomic<bool> nested_started { false };
        std::atomic<bool> first_byte_out { false };
        std::atomic<bool> nested_done { false };
        LoopbackServer server { [&](ReceivedRequest const& request) {
            CannedResponse response;
            response.body = request.target == "/waiting" ? "xy" : "a";
            if (request.target == "/waiting") {
                // The byte "x" waits until the completion of the other request is running. Being
                // asked for index 1 means "x" has gone out, and "y" is then held back until the
                // nested loop is over.
                response.before_byte = [&](std::size_t index) {
                    if (index == 0) {
                        hold_until([&] { return nested_started.load(); });
                    } else {
                        first_byte_out = true;
                        hold_until([&] { return nested_done.load(); });
                    }
                };
            }
            return response;
        } };

        std::optional<net::HttpOutcome> waiting;
        net::HttpRequest request;
        request.url = server.origin() + "/waiting";
        net::HttpClient::shared().perform(
            std::move(request), [&](net::HttpOutcome outcome) { waiting = std::move(outcome); });

        // The first reply's completion runs a main loop of its own while the
        // other reply has bytes ready that only the client's turn may read.
        int nested_iterations = 0;
        bool first_done = false;
        // The request was moved from, so it is assigned afresh and carries over nothing from the
        // first use.
        request = {};
        request.url = server.origin() + "/first";
        net::HttpClient::shared().perform(std::move(request), [&](net::HttpOutcome) {
            nested_started = true;
            // Without this wait the nested loop could be measured before anything was there to
            // read, and the test would pass without proving its point.
            hold_until([&] { return first_byte_out.load(); });
            bool expired = false;
            g_timeout_add(
                100,
                [](gpointer flag) -> gboolean {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &expired);
            while (!expired) {
                // The unread "x" keeps its socket readable all through these 100 ms. If the nested
                // loop watched that socket without being able to read it, each blocking call would
                // return immediately.
                g_main_context_iteration(nullptr, TRUE);
                ++nested_iterations;
            }
            // This releases "y", so the waiting reply can finish only after the nested loop has
            // ended.
            nested_done = true;
            first_done = true;
        });

        ASSERT_TRUE(testing::spin_until([&] { return first_done && waiting.has_value(); }));
        EXPECT_LT(nested_iterations, 20);
        ASSERT_TRUE(std::holds_alternative<net::HttpResponse>(*waiting));
        // Both bytes must be there: leaving the socket alone during the nested loop may delay the
        // reply but not lose any of it.
        EXPECT_EQ(std::get<net::HttpResponse>(*waiting).body, "xy");
    }

    struct Misbehaviour {
        char const* label;
        bool stops_by_itself; // otherwise the reply comes when the server goes away
        char const* outcome; // the reply's body, or the start of the rejection
        bool rejected;
    };

    class HttpClientMisbehavingServer : public ::testing::TestWithParam<Misbehaviour> { };

    TEST_P(HttpClientMisbehavingServer, CostsTheMainLoopNothingButItsOwnRequest)
    {
        // A `std::string` makes the comparisons in the handler compare text, where two `char
        // const*` would compare addresses.
        std::string const label = GetParam().label;
        Ticker ticker;
        std::atomic<bool> others_done { false };
        // The optional allows the server to be destroyed in the middle of the test, which is how
        // the replies that never end are brought to an end.
        std::optional<LoopbackServer> bad;
        bad.emplace([&](ReceivedRequest const&) {
            CannedResponse response;
            // The body is 51 bytes long: 9 before the run of "d", 40 in it and 2 after. Closing
            // after 20 therefore cuts it short.
            response.body = "{\"drip\":\"" + std::string(40, 'd') + "\"}";
            if (label == "never_answers")
                response.delay = 1h;
            else if (label == "stalls_after_the_head")
                response.body_delay = 1h;
            else {
                if (label == "closes_mid_reply")
                    response.close_after = 20;
                response.before_byte = [&](std::size_t index) {
                    // One byte is out when this wait begins, so the reply is already under way
                    // while the other requests run.
                    if (index == 1)
                        hold_until([&] { return others_done.load(); });
                    after_a_tick(ticker);
                };
            }
            return response;
        });
        LoopbackServer good { [](ReceivedRequest const& request) {
            CannedResponse response;
            // Echoing the target ties each reply to its request, so a mix-up between the ten would
            // show in the body.
            response.body = request.target;
            return response;
        } };

        std::optional<Result<Json>> outcome;
        api_request({ { "method", "GET" }, { "path", "/bad" } }, bad->origin(),
            [&](Result<Json> reply) { outcome = std::move(reply); });

        // While it hangs mid-way, other requests come and go and timers tick.
        for (int i = 0; i < 10; ++i) {
            // Each request is awaited before the next begins, so all ten have to complete while
            // the bad one is still open.
            auto reply = testing::await_callback<Result<Json>>([&](RelayDone done) {
                api_request({ { "method", "GET" }, { "path", "/ok/" + std::to_string(i) } }, good.origin(),
                    std::move(done));
            });
            ASSERT_TRUE(reply && reply->ok());
            EXPECT_EQ(reply->value()["body"], "/ok/" + std::to_string(i));
        }
        int const ticks = ticker.ticks();
        // Three more ticks from a fresh reading show that the loop still turns now, not just that
        // it did earlier.
        ASSERT_TRUE(testing::spin_until([&] { return ticker.ticks() >= ticks + 3; }));
        EXPECT_FALSE(outcome.has_value());
        // This lets the two byte-wise servers go on. The two that wait for an hour ignore it and
        // need the reset below.
        others_done = true;

        if (!GetParam().stops_by_itself)
            bad.reset();
        ASSERT_TRUE(testing::spin_until([&] { return outcome.has_value(); }));
        if (GetParam().rejected) {
            ASSERT_FALSE(outcome->ok());
            // `rfind` with position 0 can match only at the very start, which makes this a prefix
            // test; the rest of the message is left open.
            EXPECT_EQ(outcome->error().message.rfind(GetParam().outcome, 0), 0u) << outcome->error().message;
        } else {
            ASSERT_TRUE(outcome->ok()) << outcome->error().message;
            EXPECT_EQ(outcome->value()["body"], GetParam().outcome);
        }
    }

    // The labels do double duty: they name the test instances, so they may hold only letters,
    // digits and underscores, and the handler picks its behaviour by them. The two prefixes tell a
    // failure before the reply's head from one during its body.
    INSTANTIATE_TEST_SUITE_P(Servers, HttpClientMisbehavingServer,
        ::testing::Values(Misbehaviour { "never_answers", false, "request: ", true },
            Misbehaviour { "stalls_after_the_head", false, "read body: ", true },
            Misbehaviour { "answers_byte_by_byte", true, "{\"drip\":\"dddddddddddddddddddddddddddddddddddddddd\"}", false },
            Misbehaviour { "closes_mid_reply", true, "read body: ", true }),
        [](auto const& info) { return std::string(info.param.label); });

}
}
