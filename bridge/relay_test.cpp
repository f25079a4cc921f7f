#include "relay.h"

#include "test_http_server.h"
#include "test_main_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace talvorin {
namespace {

    using testing::CannedResponse;
    using testing::LoopbackServer;
    using testing::ReceivedRequest;

    std::optional<Result<Json>> relay(Json const& args, std::string const& base)
    {
        return testing::await_callback<Result<Json>>([&](RelayDone done) { api_request(args, base, std::move(done)); });
    }

    Json reply_of(std::optional<Result<Json>> const& outcome)
    {
        EXPECT_TRUE(outcome.has_value());
        if (!outcome)
            return nullptr;
        EXPECT_TRUE(outcome->ok()) << outcome->error().message;
        return outcome->ok() ? outcome->value() : Json(nullptr);
    }

    std::string rejection_of(std::optional<Result<Json>> const& outcome)
    {
        EXPECT_TRUE(outcome.has_value());
        if (!outcome || outcome->ok())
            return "(resolved)";
        return outcome->error().message;
    }

    class Relay : public ::testing::Test {
    protected:
        // Echoes the target; a few targets answer specially.
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            response.headers.emplace_back("Content-Type", "application/json");
            response.body = "{\"target\":\"" + request.target + "\"}";
            return response;
        } };
        std::string base = server.origin() + "/api/vuvidere";

        ReceivedRequest only_request()
        {
            auto requests = server.requests();
            EXPECT_EQ(requests.size(), 1u);
            return requests.empty() ? ReceivedRequest {} : requests.front();
        }
    };

    struct MethodCase {
        char const* given;
        char const* sent;
    };

    class RelayMethod : public Relay, public ::testing::WithParamInterface<MethodCase> { };

    TEST_P(RelayMethod, IsSentUpperCased)
    {
        auto reply = reply_of(relay({ { "method", GetParam().given }, { "path", "/ping" } }, base));
        EXPECT_EQ(reply["status"], 200);
        EXPECT_EQ(only_request().method, GetParam().sent);
    }

    INSTANTIATE_TEST_SUITE_P(Allowed, RelayMethod,
        ::testing::Values(MethodCase { "get", "GET" }, MethodCase { "Post", "POST" }, MethodCase { "pUT", "PUT" },
            MethodCase { "delete", "DELETE" }));

    struct RefusedMethod {
        char const* given;
        char const* rejection;
    };

    class RelayRefusedMethod : public Relay, public ::testing::WithParamInterface<RefusedMethod> { };

    TEST_P(RelayRefusedMethod, RejectsBeforeAnyNetworkActivity)
    {
        EXPECT_EQ(
            rejection_of(relay({ { "method", GetParam().given }, { "path", "/ping" } }, base)), GetParam().rejection);
        EXPECT_EQ(server.connections(), 0);
    }

    INSTANTIATE_TEST_SUITE_P(Refused, RelayRefusedMethod,
        ::testing::Values(RefusedMethod { "patch", "unsupported method: PATCH" },
            RefusedMethod { "head", "unsupported method: HEAD" }, RefusedMethod { "", "unsupported method: " },
            RefusedMethod { "gEt ", "unsupported method: GET " },
            RefusedMethod { "poßt", "unsupported method: POSST" }));

    struct AddressCase {
        char const* base_suffix;
        char const* path;
        char const* target;
    };

    class RelayAddress : public Relay, public ::testing::WithParamInterface<AddressCase> { };

    TEST_P(RelayAddress, GluesBaseAndPath)
    {
        reply_of(relay({ { "method", "GET" }, { "path", GetParam().path } }, server.origin() + GetParam().base_suffix));
        EXPECT_EQ(only_request().target, GetParam().target);
    }

    INSTANTIATE_TEST_SUITE_P(Joins, RelayAddress,
        ::testing::Values(AddressCase { "/api//", "/matches", "/api/matches" },
            AddressCase { "/api", "matches", "/apimatches" }, AddressCase { "/api/", "?page=1", "/api?page=1" },
            AddressCase { "/api", "/matches?q=a b&team=国安", "/api/matches?q=a%20b&team=%E5%9B%BD%E5%AE%89" }));

    TEST_F(Relay, AnAddressThatDoesNotParseIsARequestFailure)
    {
        EXPECT_EQ(rejection_of(relay({ { "method", "GET" }, { "path", "/x" } }, "not an address")),
            "request: relative URL without a base");
        EXPECT_EQ(
            rejection_of(relay({ { "method", "GET" }, { "path", "/x" } }, "")), "request: relative URL without a base");
    }

    TEST_F(Relay, ARefusedConnectionIsARequestFailure)
    {
        int closed_port;
        {
            LoopbackServer gone { [](ReceivedRequest const&) { return CannedResponse {}; } };
            closed_port = gone.port();
        }
        auto rejection = rejection_of(
            relay({ { "method", "GET" }, { "path", "/x" } }, "http://127.0.0.1:" + std::to_string(closed_port)));
        EXPECT_EQ(rejection.rfind("request: ", 0), 0u) << rejection;
    }

    struct TokenCase {
        char const* label;
        Json token;
        std::optional<std::string> authorization;
    };

    class RelayToken : public Relay, public ::testing::WithParamInterface<TokenCase> { };

    TEST_P(RelayToken, SendsBearerOnlyForANonEmptyToken)
    {
        Json args = { { "method", "GET" }, { "path", "/me" } };
        if (!GetParam().token.is_discarded())
            args["token"] = GetParam().token;
        reply_of(relay(args, base));
        EXPECT_EQ(only_request().header("Authorization"), GetParam().authorization);
    }

    INSTANTIATE_TEST_SUITE_P(Tokens, RelayToken,
        ::testing::Values(TokenCase { "absent", Json(Json::value_t::discarded), std::nullopt },
            TokenCase { "null", Json(nullptr), std::nullopt }, TokenCase { "empty", Json(""), std::nullopt },
            TokenCase { "given", Json("t0k.en"), "Bearer t0k.en" }),
        [](auto const& info) { return std::string(info.param.label); });

    struct BodyCase {
        char const* label;
        char const* method;
        Json body;
        std::optional<std::string> content_type;
        std::optional<std::string> content_length;
        std::string sent;
    };

    class RelayBody : public Relay, public ::testing::WithParamInterface<BodyCase> { };

    TEST_P(RelayBody, IsSentWheneverPresent)
    {
        reply_of(relay({ { "method", GetParam().method }, { "path", "/b" }, { "body", GetParam().body } }, base));
        auto request = only_request();
        EXPECT_EQ(request.method, GetParam().method);
        EXPECT_EQ(request.header("Content-Type"), GetParam().content_type);
        EXPECT_EQ(request.header("Content-Length"), GetParam().content_length);
        EXPECT_EQ(request.body, GetParam().sent);
    }

    INSTANTIATE_TEST_SUITE_P(Bodies, RelayBody,
        ::testing::Values(BodyCase { "empty_on_get", "GET", Json(""), "application/json", "0", "" },
            BodyCase { "null_on_get", "GET", Json(nullptr), std::nullopt, std::nullopt, "" },
            BodyCase { "json_on_post", "POST", Json("{\"a\":\"比\"}"), "application/json", "11", "{\"a\":\"比\"}" },
            BodyCase { "json_on_put", "PUT", Json("[1]"), "application/json", "3", "[1]" },
            BodyCase { "json_on_delete", "DELETE", Json("{}"), "application/json", "2", "{}" },
            BodyCase { "null_on_delete", "DELETE", Json(nullptr), std::nullopt, std::nullopt, "" }),
        [](auto const& info) { return std::string(info.param.label); });

    TEST_F(Relay, SendsJsonAcceptAndNoUserAgent)
    {
        reply_of(relay({ { "method", "GET" }, { "path", "/h" } }, base));
        auto request = only_request();
        EXPECT_EQ(request.header_count("Accept"), 1u);
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("User-Agent"), std::nullopt);
    }

    TEST_F(Relay, RepliesWithStatusBodyAndRetryAfterInThatOrder)
    {
        auto reply = reply_of(relay({ { "method", "GET" }, { "path", "/order" } }, base));
        EXPECT_EQ(reply.dump(),
            "{\"status\":200,\"body\":\"{\\\"target\\\":\\\"/api/vuvidere/order\\\"}\",\"retryAfter\":null}");
    }

    struct ArgsCase {
        char const* label;
        Json args;
        char const* rejection;
    };

    class RelayArgs : public Relay, public ::testing::WithParamInterface<ArgsCase> { };

    TEST_P(RelayArgs, AreCheckedBeforeAnything)
    {
        EXPECT_EQ(rejection_of(relay(GetParam().args, base)), GetParam().rejection);
        EXPECT_EQ(server.connections(), 0);
    }

    INSTANTIATE_TEST_SUITE_P(Invalid, RelayArgs,
        ::testing::Values(
            ArgsCase { "no_method", Json { { "path", "/" } }, "command api_request missing required key method" },
            ArgsCase { "no_path", Json { { "method", "GET" } }, "command api_request missing required key path" },
            ArgsCase { "number_method", Json { { "method", 5 }, { "path", "/" } },
                "invalid args `method` for command `api_request`: invalid type: integer `5`, expected a string" },
            ArgsCase { "object_body", Json { { "method", "GET" }, { "path", "/" }, { "body", Json::object() } },
                "invalid args `body` for command `api_request`: invalid type: map, expected a string" },
            ArgsCase { "bool_token", Json { { "method", "GET" }, { "path", "/" }, { "token", true } },
                "invalid args `token` for command `api_request`: invalid type: boolean `true`, expected a string" }),
        [](auto const& info) { return std::string(info.param.label); });

    struct StatusCase {
        int status;
        std::optional<std::string> retry_after;
        Json expected;
    };

    class RelayStatus : public ::testing::TestWithParam<StatusCase> { };

    TEST_P(RelayStatus, IsASuccessfulRelayWithRetryAfterRead)
    {
        auto param = GetParam();
        LoopbackServer server { [param](ReceivedRequest const&) {
            CannedResponse response;
            response.status = param.status;
            if (param.retry_after)
                response.headers.emplace_back("Retry-After", *param.retry_after);
            response.body = "{\"code\":" + std::to_string(param.status) + "}";
            return response;
        } };
        auto reply = reply_of(relay({ { "method", "GET" }, { "path", "/limited" } }, server.origin()));
        EXPECT_EQ(reply["status"], param.status);
        EXPECT_EQ(reply["body"], "{\"code\":" + std::to_string(param.status) + "}");
        EXPECT_EQ(reply["retryAfter"], param.expected);
    }

    INSTANTIATE_TEST_SUITE_P(Statuses, RelayStatus,
        ::testing::Values(StatusCase { 429, "30", 30 }, StatusCase { 429, "\t12\t", 12 }, StatusCase { 429, "12 ", 12 },
            StatusCase { 429, "Wed, 21 Oct 2015 07:28:00 GMT", nullptr }, StatusCase { 429, "+5", 5 },
            StatusCase { 429, "-1", nullptr }, StatusCase { 429, "1.5", nullptr },
            StatusCase { 429, std::nullopt, nullptr }, StatusCase { 503, "120", 120 },
            StatusCase { 404, std::nullopt, nullptr }, StatusCase { 500, std::nullopt, nullptr },
            StatusCase { 200, "7", 7 }));

    TEST(RelayBodies, BytesThatAreNotUtf8BecomeReplacementCharacters)
    {
        LoopbackServer server { [](ReceivedRequest const&) {
            CannedResponse response;
            response.body = "{\"name\":\"caf\xE9\",\"x\":\"\xFF\xFE\"}";
            return response;
        } };
        auto reply = reply_of(relay({ { "method", "GET" }, { "path", "/latin1" } }, server.origin()));
        EXPECT_EQ(reply["body"], "{\"name\":\"caf\xEF\xBF\xBD\",\"x\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
    }

    TEST(RelayBodies, HugeBodiesTravelUncorrupted)
    {
        std::string big;
        big.reserve(12 << 20);
        for (int i = 0; big.size() < (12u << 20); ++i)
            big += "{\"i\":" + std::to_string(i) + ",\"t\":\"比赛\"},";
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            response.body = request.body; // echo
            return response;
        } };
        auto reply = reply_of(relay({ { "method", "POST" }, { "path", "/echo" }, { "body", big } }, server.origin()));
        EXPECT_EQ(server.requests().at(0).body.size(), big.size());
        EXPECT_TRUE(reply["body"] == big);
    }

    TEST(RelayRedirects, FollowsAChainOfUpToTen)
    {
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            if (request.target.rfind("/hop/", 0) == 0) {
                int left = std::stoi(request.target.substr(5));
                response.status = left % 2 ? 302 : 307;
                response.headers.emplace_back("Location", left > 1 ? "/hop/" + std::to_string(left - 1) : "/landed");
                response.body = "moved";
            } else {
                response.body = "landed by " + request.method;
            }
            return response;
        } };
        auto ten = reply_of(relay({ { "method", "GET" }, { "path", "/hop/10" } }, server.origin()));
        EXPECT_EQ(ten["status"], 200);
        EXPECT_EQ(ten["body"], "landed by GET");
        EXPECT_EQ(server.requests().size(), 11u);

        auto eleven = rejection_of(relay({ { "method", "GET" }, { "path", "/hop/11" } }, server.origin()));
        EXPECT_EQ(eleven.rfind("request: ", 0), 0u) << eleven;
        EXPECT_NE(eleven.find("redirect"), std::string::npos) << eleven;
    }

    TEST(RelayConcurrency, ManyRequestsInFlightShareTheConnectionPool)
    {
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            response.delay = std::chrono::milliseconds(150); // keeps every round's requests overlapping
            response.body = request.target;
            return response;
        } };
        constexpr int kRounds = 3;
        constexpr int kInFlight = 16;
        for (int round = 0; round < kRounds; ++round) {
            std::map<int, Result<Json>> replies;
            for (int i = 0; i < kInFlight; ++i) {
                api_request({ { "method", "GET" }, { "path", "/r" + std::to_string(round) + "/" + std::to_string(i) } },
                    server.origin(), [&replies, i](Result<Json> outcome) { replies.emplace(i, std::move(outcome)); });
            }
            ASSERT_TRUE(testing::spin_until([&] { return replies.size() == kInFlight; }));
            for (auto const& [i, outcome] : replies) {
                ASSERT_TRUE(outcome.ok()) << outcome.error().message;
                EXPECT_EQ(outcome.value()["body"], "/r" + std::to_string(round) + "/" + std::to_string(i));
            }
        }
        // The first round opens one connection per request; the pool keeps 8 of
        // them idle, so each later round reuses those 8 and opens 8 more.
        EXPECT_EQ(server.connections(), kInFlight + (kRounds - 1) * (kInFlight - 8));

        // Sequential calls to the same host ride one kept-alive connection.
        int before = server.connections();
        for (int i = 0; i < 5; ++i)
            reply_of(relay({ { "method", "GET" }, { "path", "/seq" } }, server.origin()));
        EXPECT_EQ(server.connections(), before);
    }

    // The one slow test: the 20 s limit runs from connecting to the last body byte.
    TEST(RelaySlow, AServerAnsweringAfter25SecondsIsCutOffAfterAbout20)
    {
        LoopbackServer server { [](ReceivedRequest const&) {
            CannedResponse response;
            response.delay = std::chrono::seconds(25);
            return response;
        } };
        auto started = std::chrono::steady_clock::now();
        auto rejection = rejection_of(relay({ { "method", "GET" }, { "path", "/slow" } }, server.origin()));
        auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(rejection.rfind("request: ", 0) == 0 || rejection.rfind("read body: ", 0) == 0) << rejection;
        EXPECT_GE(elapsed, std::chrono::milliseconds(19'500));
        EXPECT_LT(elapsed, std::chrono::milliseconds(23'000));
    }

}
}
