/*
 * Runs the shared HTTP client against loopback servers with canned replies and checks what goes
 * over the wire, how results are reported and which inputs are refused. Most tests go through a
 * small helper that starts a request and waits for its outcome; those concerned with the
 * completing thread, the order of callbacks or the delivered body itself call the client directly.
 * An outcome holds either a response or a failure, so tests first check that it arrived and then
 * which of the two it is. Callbacks refer to locals of the test, which therefore waits for the
 * completion before it reads them.
 */
#include "http_client.h"

#include "test_http_server.h"
#include "test_main_loop.h"

#include <gtest/gtest.h>

#include <thread>

namespace talvorin::net {
namespace {

    using talvorin::testing::CannedResponse;
    using talvorin::testing::LoopbackServer;
    using talvorin::testing::ReceivedRequest;

    // Turns the callback interface into a blocking call: `await_callback` supplies the completion,
    // which is handed on together with the request. The request is moved out, so each call starts
    // it once.
    std::optional<HttpOutcome> perform(HttpRequest request)
    {
        return talvorin::testing::await_callback<HttpOutcome>(
            [&](HttpCompletion done) { HttpClient::shared().perform(std::move(request), std::move(done)); });
    }

    TEST(HttpClient, SendsDefaultAcceptAndNoUserAgentAndCompletesOnTheMainThread)
    {
        LoopbackServer server { [](ReceivedRequest const&) {
            CannedResponse response;
            response.headers.emplace_back("X-Reply", "yes");
            response.body = "hello";
            return response;
        } };
        // The test thread is also the one that drives the loop in `spin_until`, so its id is what
        // the completion has to match.
        auto const main_thread = std::this_thread::get_id();
        // The empty optional doubles as the "not completed yet" flag for the wait below.
        std::optional<std::thread::id> completed_on;
        HttpRequest request;
        request.url = server.origin() + "/plain";
        HttpClient::shared().perform(std::move(request), [&](HttpOutcome outcome) {
            // Recorded before the assertions, since a failing `ASSERT_TRUE` leaves the lambda and
            // the wait would otherwise miss the completion.
            completed_on = std::this_thread::get_id();
            ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
            auto& response = std::get<HttpResponse>(outcome);
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, "hello");
            // The server sent "X-Reply"; finding it in lower case shows that the lookup ignores
            // case, as HTTP header names require.
            EXPECT_EQ(response.header("x-reply"), "yes");
        });
        ASSERT_TRUE(talvorin::testing::spin_until([&] { return completed_on.has_value(); }));
        EXPECT_EQ(*completed_on, main_thread);
        auto sent = server.requests().at(0);
        EXPECT_EQ(sent.header("Accept"), "*/*");
        // `std::nullopt` means the header was absent altogether, which is not the same as one sent
        // with an empty value.
        EXPECT_EQ(sent.header("User-Agent"), std::nullopt);
        EXPECT_EQ(sent.header("Expect"), std::nullopt);
    }

    struct StageCase {
        char const* label;
        // This delay holds back the whole reply, while `body_delay` lets the head through and
        // holds back only what follows. Which of them is long decides the stage expected in the
        // failure.
        std::chrono::milliseconds head_delay;
        std::chrono::milliseconds body_delay;
        FailureStage stage;
    };

    class HttpClientTimeout : public ::testing::TestWithParam<StageCase> { };

    TEST_P(HttpClientTimeout, NamesTheStageThatRanOutOfTime)
    {
        auto param = GetParam();
        LoopbackServer server { [param](ReceivedRequest const&) {
            CannedResponse response;
            response.delay = param.head_delay;
            response.body_delay = param.body_delay;
            response.body = "late";
            return response;
        } };
        HttpRequest request;
        request.url = server.origin() + "/late";
        // At 300 ms the limit is a tenth of the 3 s delays, so a slow machine does not blur which
        // side runs out first.
        request.timeout_ms = 300;
        auto outcome = perform(std::move(request));
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(std::holds_alternative<HttpFailure>(*outcome));
        auto& failure = std::get<HttpFailure>(*outcome);
        EXPECT_EQ(failure.stage, param.stage);
        // Only the key words are looked for, so the rest of the description may differ between the
        // two stages.
        EXPECT_NE(failure.description.find("timed out"), std::string::npos) << failure.description;
    }

    // In the first case nothing arrives within 300 ms, so the request stage is named. In the
    // second the head comes at once and the time runs out on the body.
    INSTANTIATE_TEST_SUITE_P(Stages, HttpClientTimeout,
        ::testing::Values(
            StageCase { "no_head", std::chrono::seconds(3), std::chrono::milliseconds(0), FailureStage::Request },
            StageCase {
                "stalled_body", std::chrono::milliseconds(0), std::chrono::seconds(3), FailureStage::ReadBody }),
        [](auto const& info) { return std::string(info.param.label); });

    TEST(HttpClient, StreamsHeadAndChunksInOrderBeforeTheCompletion)
    {
        // The 3 MiB body has a letter at the start of each 4096-byte block, running from "a" in
        // block 0 to "z" in block 25 and then over again. A lost or doubled block shifts the
        // pattern, which a body of equal bytes would show only in its length.
        std::string payload(3 << 20, 'x');
        for (std::size_t i = 0; i < payload.size(); i += 4096)
            payload[i] = static_cast<char>('a' + (i / 4096) % 26);
        LoopbackServer server { [&payload](ReceivedRequest const&) {
            CannedResponse response;
            response.body = payload;
            return response;
        } };
        std::vector<std::string> events;
        std::optional<std::uint64_t> announced;
        std::size_t streamed = 0;
        bool done = false;
        HttpRequest request;
        request.url = server.origin() + "/download";
        request.on_start = [&](std::optional<std::uint64_t> length) {
            events.push_back("start");
            announced = length;
        };
        // How many chunks there are depends on how the data arrives, so a run of them becomes one
        // entry. `back()` relies on `on_start` having made the first entry.
        request.on_chunk = [&](std::size_t length) {
            if (events.back() != "chunk")
                events.push_back("chunk");
            streamed += length;
        };
        HttpClient::shared().perform(std::move(request), [&](HttpOutcome outcome) {
            events.push_back("done");
            ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
            // Comparing inside `EXPECT_TRUE` keeps a failure from printing megabytes of body.
            EXPECT_TRUE(std::get<HttpResponse>(outcome).body == payload);
            done = true;
        });
        ASSERT_TRUE(talvorin::testing::spin_until([&] { return done; }));
        EXPECT_EQ(events, (std::vector<std::string> { "start", "chunk", "done" }));
        // An optional without a value is unequal to any number, so this also fails if no length
        // was announced.
        EXPECT_EQ(announced, payload.size());
        EXPECT_EQ(streamed, payload.size());
    }

    TEST(HttpClient, ABodyOverItsLimitFailsWhileReading)
    {
        LoopbackServer server { [](ReceivedRequest const&) {
            CannedResponse response;
            response.body = std::string(100'000, 'z');
            return response;
        } };
        HttpRequest request;
        request.url = server.origin() + "/big";
        // The server's body is a hundred times this bound, and the bound comes back as the number
        // in the failure's description.
        request.max_body_bytes = 1000;
        auto outcome = perform(std::move(request));
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(std::holds_alternative<HttpFailure>(*outcome));
        // The head was acceptable, so going over the bound counts as a failure of reading the body
        // and not of the request.
        EXPECT_EQ(std::get<HttpFailure>(*outcome).stage, FailureStage::ReadBody);
        EXPECT_EQ(std::get<HttpFailure>(*outcome).description, "response body exceeds 1000 bytes");
    }

    TEST(HttpClient, AHeaderThatWouldBreakItsLineFailsBeforeAnythingIsSent)
    {
        LoopbackServer server { [](ReceivedRequest const&) { return CannedResponse {}; } };
        // The five pairs cover a value that smuggles in a second header, a NUL, a trailing LF, a
        // lone CR and a break inside the name. The NUL case gives the length 3 explicitly, because
        // a plain literal would end at the "a".
        for (auto [name, value] : { std::pair<std::string, std::string> { "X-Test", "a\r\nX-Evil: 1" },
                 { "X-Test", std::string("a\0b", 3) }, { "X-Test", "a\n" }, { "X-Test", "a\rb" },
                 { "X-Evil: 1\r\nX-Test", "a" } }) {
            HttpRequest request;
            request.url = server.origin() + "/h";
            request.headers.emplace_back(name, value);
            auto outcome = perform(std::move(request));
            ASSERT_TRUE(outcome.has_value());
            ASSERT_TRUE(std::holds_alternative<HttpFailure>(*outcome));
            EXPECT_EQ(std::get<HttpFailure>(*outcome).stage, FailureStage::Request);
            EXPECT_NE(std::get<HttpFailure>(*outcome).description.find("contains a CR, LF or NUL character"),
                std::string::npos);
        }
        // Counted after all five attempts: not even a connection was opened, so the check comes
        // before any network work.
        EXPECT_EQ(server.connections(), 0);
    }

    TEST(HttpClient, APostWithoutABodyCarriesNoContentType)
    {
        LoopbackServer server { [](ReceivedRequest const&) { return CannedResponse {}; } };
        HttpRequest request;
        request.method = "POST";
        request.url = server.origin() + "/logout";
        auto outcome = perform(std::move(request));
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(*outcome));
        auto sent = server.requests().at(0);
        EXPECT_EQ(sent.method, "POST");
        // libcurl adds a form content type to a POST on its own unless told otherwise, so its
        // absence has to be checked.
        EXPECT_EQ(sent.header("Content-Type"), std::nullopt);
        // The explicit zero tells the server that no body follows, so it need not wait for one.
        EXPECT_EQ(sent.header("Content-Length"), "0");
    }

    TEST(HttpClient, EachRequestCarriesItsOwnBodyBound)
    {
        // Update archives share this client with the relay but bring a far
        // larger bound of their own.
        std::string const payload(20 << 20, 'u');
        LoopbackServer server { [&payload](ReceivedRequest const&) {
            CannedResponse response;
            response.body = payload;
            return response;
        } };
        HttpRequest request;
        request.url = server.origin() + "/archive";
        // This is 536,870,912 bytes against a payload of 20,971,520, so the body fits only if the
        // bound of this request is the one applied.
        request.max_body_bytes = 512ull << 20;
        auto outcome = perform(std::move(request));
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(*outcome));
        EXPECT_EQ(std::get<HttpResponse>(*outcome).body.size(), payload.size());
    }

    TEST(HttpClient, ReservesTheAnnouncedBodyOnlyWithinTheBound)
    {
        // libcurl hands the body over at most 16 KiB at a time: without room
        // made from the announced length, the body grows (and is copied) in
        // steps and ends with spare capacity.
        std::string const payload(100'000, 'b');
        LoopbackServer server { [&payload](ReceivedRequest const&) {
            CannedResponse response;
            response.body = payload; // announced in Content-Length
            return response;
        } };
        struct Case {
            char const* label;
            std::optional<std::uint64_t> bound;
            // Tells whether the capacity should equal the size exactly, the sign that room was
            // made once and in advance.
            bool reserved;
        };
        // A bound of 1,048,576 and one of exactly 100,000 both admit the announced length, so the
        // limit is inclusive. Without a bound the announced length is not relied on, and the body
        // grows as it arrives.
        for (auto const& [label, bound, reserved] : { Case { "within the bound", 1u << 20, true },
                 Case { "exactly the bound", payload.size(), true }, Case { "no bound", std::nullopt, false } }) {
            SCOPED_TRACE(label);
            HttpRequest request;
            request.url = server.origin() + "/list";
            request.max_body_bytes = bound;
            // Read in the completion: a copy of the body would have no spare room.
            std::optional<std::size_t> capacity;
            HttpClient::shared().perform(std::move(request), [&](HttpOutcome outcome) {
                auto* response = std::get_if<HttpResponse>(&outcome);
                // Zero stands for a failure or a body that differs, so the capacity is not judged
                // for a reply that did not arrive whole.
                capacity = response && response->body == payload ? response->body.capacity() : 0;
            });
            ASSERT_TRUE(talvorin::testing::spin_until([&] { return capacity.has_value(); }));
            ASSERT_NE(*capacity, 0u) << "the body did not arrive whole";
            EXPECT_EQ(*capacity == payload.size(), reserved) << *capacity;
        }
    }

    TEST(HttpClient, RefusesSchemesOtherThanHttp)
    {
        HttpRequest request;
        // No server is needed, as the request has to fail on its scheme alone. libcurl can read
        // local files, so the refusal must come from how the client sets it up.
        request.url = "file:///etc/hostname";
        auto outcome = perform(std::move(request));
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(std::holds_alternative<HttpFailure>(*outcome));
        EXPECT_EQ(std::get<HttpFailure>(*outcome).stage, FailureStage::Request);
    }

    TEST(HttpClient, DoesNotFollowRedirectsToOtherSchemes)
    {
        LoopbackServer server { [](ReceivedRequest const&) {
            CannedResponse response;
            response.status = 302;
            // The first address is plain HTTP and passes, so the scheme must be checked again for
            // the redirect's target.
            response.headers.emplace_back("Location", "file:///etc/hostname");
            return response;
        } };
        HttpRequest request;
        request.url = server.origin() + "/to-file";
        auto outcome = perform(std::move(request));
        ASSERT_TRUE(outcome.has_value());
        // Any failure will do here; the stage is left open, unlike in the direct case above.
        ASSERT_TRUE(std::holds_alternative<HttpFailure>(*outcome));
    }

}
}
