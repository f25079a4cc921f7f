#include "http_client.h"

#include "test_http_server.h"
#include "test_main_loop.h"

#include <gtest/gtest.h>

#include <array>

namespace talvorin::net {
namespace {

    using talvorin::testing::CannedResponse;
    using talvorin::testing::LoopbackServer;
    using talvorin::testing::ReceivedRequest;

    // One request of a run in which each goes out alone, so each rides the
    // easy handle the one before it left behind.
    struct Step {
        char const* method;
        char const* body; // none when null
        bool parsed; // the address handed over already parsed, as the relay does
        int server;
        char const* path;
        char const* received; // what the server saw: method, target and body
        char const* reply;
    };

    CurlUrl parsed(std::string const& address)
    {
        CurlUrl url(curl_library().url());
        EXPECT_EQ(curl_library().url_set(url.get(), CURLUPART_URL, address.c_str(), 0), CURLUE_OK);
        return url;
    }

    TEST(HttpClientReuse, NoRequestInheritsTheMethodBodyOrAddressOfTheOneBefore)
    {
        auto handler = [](ReceivedRequest const& request) {
            CannedResponse response;
            if (request.target == "/old") {
                response.status = 307;
                response.headers.emplace_back("Location", "/new");
            } else if (request.method != "HEAD") { // this server sends what it announces
                response.body = request.method + " " + request.target + " " + request.body;
            }
            return response;
        };
        std::array<LoopbackServer, 2> servers { LoopbackServer { handler }, LoopbackServer { handler } };
        Step const steps[] = {
            { "POST", "p", true, 0, "/post", "POST /post p", "POST /post p" },
            { "GET", nullptr, false, 1, "/get", "GET /get ", "GET /get " },
            { "HEAD", nullptr, true, 0, "/head", "HEAD /head ", "" },
            // A body comes back again after HEAD.
            { "GET", nullptr, true, 1, "/after-head", "GET /after-head ", "GET /after-head " },
            { "PUT", "u", false, 0, "/put", "PUT /put u", "PUT /put u" },
            // The last body is neither sent again nor read from freed memory.
            { "DELETE", nullptr, true, 1, "/delete", "DELETE /delete ", "DELETE /delete " },
            // A redirect with a body is judged against this request's address,
            // not against the other server the handle last talked to.
            { "POST", "b", true, 0, "/old", "POST /new b", "POST /new b" },
            { "GET", nullptr, false, 1, "/old", "GET /new ", "GET /new " },
        };
        std::array<std::size_t, 2> seen {};
        for (auto const& step : steps) {
            SCOPED_TRACE(std::string(step.method) + " " + step.path);
            HttpRequest request;
            request.method = step.method;
            request.url = servers[step.server].origin() + step.path;
            if (step.parsed)
                request.parsed_url = parsed(request.url);
            if (step.body)
                request.body = step.body;
            auto outcome = talvorin::testing::await_callback<HttpOutcome>(
                [&](HttpCompletion done) { HttpClient::shared().perform(std::move(request), std::move(done)); });
            ASSERT_TRUE(outcome.has_value());
            ASSERT_TRUE(std::holds_alternative<HttpResponse>(*outcome)) << std::get<HttpFailure>(*outcome).description;
            EXPECT_EQ(std::get<HttpResponse>(*outcome).body, step.reply);
            auto received = servers[step.server].requests();
            ASSERT_GT(received.size(), seen[step.server]);
            auto const& last = received.back();
            EXPECT_EQ(last.method + " " + last.target + " " + last.body, step.received);
            if (!step.body && step.method != std::string("POST")) {
                EXPECT_EQ(last.header("Content-Length"), std::nullopt);
            }
            seen[step.server] = received.size();
        }
    }

}
}
