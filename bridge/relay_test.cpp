/*
 * Drives api_request end to end against HTTP servers on the loopback interface and checks both
 * sides: what the callback receives and what the server recorded. A request goes through relay,
 * which waits for the callback, and its outcome through reply_of or rejection_of, which unpack it.
 * The Relay fixture supplies an echoing server, while tests that need other answers start their
 * own. Refusals that must come before any traffic are also checked by the server's connection
 * count staying at zero. The concurrency tests call api_request directly, because relay would wait
 * for one request before starting the next.
 */
#include "relay.h"

#include "test_http_server.h"
#include "test_main_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

namespace talvorin {
namespace {

    using testing::CannedResponse;
    using testing::LoopbackServer;
    using testing::ReceivedRequest;

    // Makes the callback interface look like a plain call. The caller has two layers to unpack, an
    // optional that may be empty and a Result that may hold an error; the two helpers below do
    // that.
    std::optional<Result<Json>> relay(Json const& args, std::string const& base)
    {
        return testing::await_callback<Result<Json>>([&](RelayDone done) { api_request(args, base, std::move(done)); });
    }

    // Unpacks an outcome that is expected to succeed. ASSERT macros cannot be used in a function
    // that returns a value, so a problem is recorded with EXPECT and null is returned. Indexing
    // that null by key gives null again, so the caller's comparisons fail in the ordinary way.
    Json reply_of(std::optional<Result<Json>> const& outcome)
    {
        EXPECT_TRUE(outcome.has_value());
        if (!outcome)
            return nullptr;
        EXPECT_TRUE(outcome->ok()) << outcome->error().message;
        return outcome->ok() ? outcome->value() : Json(nullptr);
    }

    // Unpacks an outcome that is expected to fail. An unexpected success records nothing here and
    // only yields "(resolved)", which matches no expected rejection, so the caller has to compare
    // the returned text for the test to mean anything.
    std::string rejection_of(std::optional<Result<Json>> const& outcome)
    {
        EXPECT_TRUE(outcome.has_value());
        if (!outcome || outcome->ok())
            return "(resolved)";
        return outcome->error().message;
    }

    // GoogleTest builds a new fixture for each test, so every test has its own server, and its
    // request and connection counts start from nothing.
    class Relay : public ::testing::Test {
    protected:
        // Echoes the target; a few targets answer specially.
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            response.headers.emplace_back("Content-Type", "application/json");
            response.body = "{\"target\":\"" + request.target + "\"}";
            return response;
        } };
        // Members are initialised in the order they are declared, so this has to stay below the
        // server whose origin it reads.
        std::string base = server.origin() + "/api/vuvidere";

        // Fails the test unless exactly one request arrived, but still returns something to
        // compare: the first request if there were several, an empty one if there were none.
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

    // Takes only the parameter interface from GoogleTest, since Relay already derives from Test
    // and TestWithParam would bring in a second Test base.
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
        // The rejection text alone would not show when the method was checked; a count of zero
        // shows that it happened before connecting.
        EXPECT_EQ(server.connections(), 0);
    }

    // The message quotes the method after upper-casing, which follows Unicode: "ß" becomes "SS",
    // so "poßt" is reported as "POSST". Nothing is trimmed, so "gEt " keeps its space and is not
    // taken for GET, and an empty method does not fall back to a default.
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

    // Only the base loses its trailing slashes, and no slash is put in at the join. "/api//" with
    // "/matches" gives "/api/matches", but "/api" with "matches" gives "/apimatches". This is also
    // what lets a path of "?page=1" attach directly to "/api". The two characters of "国安" are six
    // UTF-8 bytes, hence six escapes.
    INSTANTIATE_TEST_SUITE_P(Joins, RelayAddress,
        ::testing::Values(AddressCase { "/api//", "/matches", "/api/matches" },
            AddressCase { "/api", "matches", "/apimatches" }, AddressCase { "/api/", "?page=1", "/api?page=1" },
            AddressCase { "/api", "/matches?q=a b&team=国安", "/api/matches?q=a%20b&team=%E5%9B%BD%E5%AE%89" }));

    // The label becomes part of the test's name, so it must be unique within its table and consist
    // of letters, digits and underscores.
    struct EscapeCase {
        char const* label;
        char const* path;
        char const* rejection;
    };

    class RelayEscape : public Relay, public ::testing::WithParamInterface<EscapeCase> { };

    TEST_P(RelayEscape, IsRefusedBeforeAnyNetworkActivity)
    {
        // Without a path in the base a suffix can also reach into the host.
        auto rejection = rejection_of(
            relay({ { "method", "GET" }, { "path", GetParam().path }, { "token", "t" } }, server.origin() + "/api"));
        // With a path in the base, each row must give the exact refusal in the table, whether or
        // not a token is supplied.
        EXPECT_EQ(rejection, GetParam().rejection);
        rejection = rejection_of(relay({ { "method", "GET" }, { "path", GetParam().path } }, server.origin()));
        // Against a bare origin only the start of the message is checked, so a refusal for a dot
        // segment and one for a changed origin both pass. Searching with rfind from position 0 is
        // a "starts with" test.
        EXPECT_EQ(rejection.rfind("request: the path ", 0), 0u) << rejection;
        // Covers both calls above, as they aim at the same server.
        EXPECT_EQ(server.connections(), 0);
    }

    constexpr char kDotSegment[] = "request: the path contains a \".\" or \"..\" segment";

    // The segments have to be judged after clean-up and decoding. "/.\t./outside" shows ".." only
    // once the tab is removed, "\..\outside" only once the backslashes count as slashes, and
    // "/x/..%2f..%2foutside" only once "%2f" is read as a separator. "/..?x=1" shows that a
    // segment also ends where the query begins.
    INSTANTIATE_TEST_SUITE_P(Paths, RelayEscape,
        ::testing::Values(EscapeCase { "up_and_out", "/../../outside", kDotSegment },
            EscapeCase { "up_at_the_end", "/..", kDotSegment }, EscapeCase { "single_dot", "/./matches", kDotSegment },
            EscapeCase { "encoded", "/%2e%2e/outside", kDotSegment },
            EscapeCase { "encoded_upper", "/%2E%2E/outside", kDotSegment },
            EscapeCase { "half_encoded", "/.%2e/outside", kDotSegment },
            EscapeCase { "encoded_slash", "/x/..%2f..%2foutside", kDotSegment },
            EscapeCase { "encoded_backslash", "/..%5coutside", kDotSegment },
            EscapeCase { "backslashes", "\\..\\outside", kDotSegment },
            EscapeCase { "tab_inside", "/.\t./outside", kDotSegment },
            EscapeCase { "before_a_query", "/..?x=1", kDotSegment }),
        [](auto const& info) { return std::string(info.param.label); });

    // The base has no path, so the suffix runs straight on from the host name. With
    // "@evil.example/x", the text "api.example" becomes user information and evil.example the
    // host; with "s.evil.example/" the host grows into "api.examples.evil.example".
    TEST(RelayOrigin, APathThatReachesIntoTheAuthorityIsRefused)
    {
        // Refused before any lookup or connection, so the host need not exist.
        for (auto path : { ":8080/x", "@evil.example/x", ".evil.example/x", "s.evil.example/" }) {
            SCOPED_TRACE(path);
            EXPECT_EQ(rejection_of(relay({ { "method", "GET" }, { "path", path } }, "http://api.example")),
                "request: the path changes the API base's host, port or user information");
        }
    }

    // The counterpart of the refusals above: dots are refused only when they form a whole path
    // segment. "a..b" and ".x" are ordinary names, "../../x" in a query is not part of the path,
    // and "%2e%2ex" decodes to "..x". That last one must also reach the server still encoded.
    TEST_F(Relay, DotsThatAreNotWholeSegmentsStayAllowed)
    {
        for (auto [path, target] : { std::pair { "/a..b/.x/x.", "/api/vuvidere/a..b/.x/x." },
                 std::pair { "/m?next=../../x", "/api/vuvidere/m?next=../../x" },
                 std::pair { "/%2e%2ex", "/api/vuvidere/%2e%2ex" } }) {
            auto reply = reply_of(relay({ { "method", "GET" }, { "path", path } }, base));
            // The reply carries the body as text and not as parsed JSON, so the expected value is
            // the exact string the server wrote.
            EXPECT_EQ(reply["body"], std::string("{\"target\":\"") + target + "\"}") << path;
        }
    }

    // The glued text is what gets parsed: "not an address/x" in the first call and just "/x" in
    // the second. Neither starts with a scheme, so both are reported as relative, with the relay's
    // "request: " prefix in front.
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
            // Started only to obtain a port number. Leaving this block destroys the server, so
            // nothing it owned is still listening there when the request below is made.
            LoopbackServer gone { [](ReceivedRequest const&) { return CannedResponse {}; } };
            closed_port = gone.port();
        }
        auto rejection = rejection_of(
            relay({ { "method", "GET" }, { "path", "/x" } }, "http://127.0.0.1:" + std::to_string(closed_port)));
        // Only the prefix is pinned, so the wording of the connection error itself may vary.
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
        // A discarded value stands for "leave the key out", which lets the table tell a missing
        // token from one that is explicitly null.
        if (!GetParam().token.is_discarded())
            args["token"] = GetParam().token;
        reply_of(relay(args, base));
        // Compares optionals, so nullopt demands that the header is absent and not merely empty.
        // Missing, null and empty tokens must all end that way.
        EXPECT_EQ(only_request().header("Authorization"), GetParam().authorization);
    }

    INSTANTIATE_TEST_SUITE_P(Tokens, RelayToken,
        ::testing::Values(TokenCase { "absent", Json(Json::value_t::discarded), std::nullopt },
            TokenCase { "null", Json(nullptr), std::nullopt }, TokenCase { "empty", Json(""), std::nullopt },
            TokenCase { "given", Json("t0k.en"), "Bearer t0k.en" }),
        [](auto const& info) { return std::string(info.param.label); });

    // The token is a std::string because a C string would stop at the NUL in one of the rows; that
    // row passes the length, 8, to keep the bytes on both sides of it.
    struct InjectedToken {
        char const* label;
        std::string token;
    };

    class RelayInjectedToken : public Relay, public ::testing::WithParamInterface<InjectedToken> { };

    // A line break inside a header value would end that header and begin another, so such a token
    // is refused as a whole. It is not trimmed either: the row with just a trailing LF is refused
    // like the rest.
    TEST_P(RelayInjectedToken, IsRefusedBeforeAnyNetworkActivity)
    {
        auto rejection = rejection_of(
            relay({ { "method", "POST" }, { "path", "/auth/logout" }, { "token", GetParam().token } }, base));
        EXPECT_EQ(rejection, "request: the token contains a CR, LF or NUL character");
        EXPECT_EQ(server.connections(), 0);
    }

    INSTANTIATE_TEST_SUITE_P(Tokens, RelayInjectedToken,
        ::testing::Values(InjectedToken { "crlf_header", "tok\r\nX-Evil: 1" }, InjectedToken { "lf", "tok\nX-Evil: 1" },
            InjectedToken { "cr", "tok\rX" }, InjectedToken { "nul", std::string("tok\0rest", 8) },
            InjectedToken { "trailing_lf", "tok\n" }),
        [](auto const& info) { return std::string(info.param.label); });

    // An optional header of nullopt means it must not be sent at all, which differs from a
    // Content-Length of "0".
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
        // The body key is present in every row, so the null rows show that an explicit null counts
        // as having no body.
        reply_of(relay({ { "method", GetParam().method }, { "path", "/b" }, { "body", GetParam().body } }, base));
        auto request = only_request();
        EXPECT_EQ(request.method, GetParam().method);
        EXPECT_EQ(request.header("Content-Type"), GetParam().content_type);
        EXPECT_EQ(request.header("Content-Length"), GetParam().content_length);
        EXPECT_EQ(request.body, GetParam().sent);
    }

    // An empty string is still a body: even on GET it brings a Content-Type and a length of 0.
    // With null there is no Content-Type, and only POST still states a length. The length counts
    // bytes, not characters: {"a":"比"} is 8 ASCII bytes plus 3 for "比", which makes 11.
    INSTANTIATE_TEST_SUITE_P(Bodies, RelayBody,
        ::testing::Values(BodyCase { "empty_on_get", "GET", Json(""), "application/json", "0", "" },
            BodyCase { "null_on_get", "GET", Json(nullptr), std::nullopt, std::nullopt, "" },
            BodyCase { "json_on_post", "POST", Json("{\"a\":\"比\"}"), "application/json", "11", "{\"a\":\"比\"}" },
            BodyCase { "json_on_put", "PUT", Json("[1]"), "application/json", "3", "[1]" },
            BodyCase { "json_on_delete", "DELETE", Json("{}"), "application/json", "2", "{}" },
            BodyCase { "null_on_delete", "DELETE", Json(nullptr), std::nullopt, std::nullopt, "" },
            BodyCase { "null_on_post", "POST", Json(nullptr), std::nullopt, "0", "" },
            BodyCase { "null_on_put", "PUT", Json(nullptr), std::nullopt, std::nullopt, "" },
            BodyCase { "empty_on_post", "POST", Json(""), "application/json", "0", "" }),
        [](auto const& info) { return std::string(info.param.label); });

    TEST_F(Relay, SendsJsonAcceptAndNoUserAgent)
    {
        reply_of(relay({ { "method", "GET" }, { "path", "/h" } }, base));
        auto request = only_request();
        // libcurl adds an Accept header of its own unless it is given one, so the count is checked
        // as well as the value.
        EXPECT_EQ(request.header_count("Accept"), 1u);
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("User-Agent"), std::nullopt);
    }

    TEST_F(Relay, RepliesWithStatusBodyAndRetryAfterInThatOrder)
    {
        auto reply = reply_of(relay({ { "method", "GET" }, { "path", "/order" } }, base));
        // Comparing the serialised text pins the order of the keys, not just their values. It also
        // shows that the body is a string with its quotes escaped, and that retryAfter is present
        // as null when the server sent no such header.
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

    // A missing required key and a value of the wrong type are worded differently, and the type
    // error quotes a number or boolean but not an object. Body and token may be left out, yet when
    // given they are held to the same rule as the required keys and must be strings.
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

    // Does not build on Relay, because the server's answer depends on the row.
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
        // reply_of insists on success, so an HTTP error such as 404 or 500 has to arrive as a
        // normal reply carrying its status and body, not as a rejection.
        auto reply = reply_of(relay({ { "method", "GET" }, { "path", "/limited" } }, server.origin()));
        EXPECT_EQ(reply["status"], param.status);
        EXPECT_EQ(reply["body"], "{\"code\":" + std::to_string(param.status) + "}");
        EXPECT_EQ(reply["retryAfter"], param.expected);
    }

    // Retry-After is read as a whole number of zero or more. Surrounding blanks and a leading plus
    // are accepted ("\t12\t" gives 12, "+5" gives 5), while a date, a negative number and a
    // fraction give null. The status plays no part, as the 200 row with "7" shows.
    INSTANTIATE_TEST_SUITE_P(Statuses, RelayStatus,
        ::testing::Values(StatusCase { 429, "30", 30 }, StatusCase { 429, "\t12\t", 12 }, StatusCase { 429, "12 ", 12 },
            StatusCase { 429, "Wed, 21 Oct 2015 07:28:00 GMT", nullptr }, StatusCase { 429, "+5", 5 },
            StatusCase { 429, "-1", nullptr }, StatusCase { 429, "1.5", nullptr },
            StatusCase { 429, std::nullopt, nullptr }, StatusCase { 503, "120", 120 },
            StatusCase { 404, std::nullopt, nullptr }, StatusCase { 500, std::nullopt, nullptr },
            StatusCase { 200, "7", 7 }));

    // Each stray byte is replaced on its own by U+FFFD, which is EF BF BD in UTF-8: E9 gives one
    // replacement character, and FF FE gives two. The text around them is kept.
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
        // Stops at the first size of at least 12 MiB (12,582,912 bytes), which stays under the 16
        // MiB reply limit, so the echo can come back. The running number makes the pieces differ,
        // so a lost or swapped stretch would show up.
        for (int i = 0; big.size() < (12u << 20); ++i)
            big += "{\"i\":" + std::to_string(i) + ",\"t\":\"比赛\"},";
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            response.body = request.body; // echo
            return response;
        } };
        auto reply = reply_of(relay({ { "method", "POST" }, { "path", "/echo" }, { "body", big } }, server.origin()));
        // Checks the upload by itself, so that a failure can be placed on the way out or on the
        // way back.
        EXPECT_EQ(server.requests().at(0).body.size(), big.size());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both huge strings on failure.
        EXPECT_TRUE(reply["body"] == big);
    }

    TEST(RelayRedirects, FollowsAChainOfUpToTen)
    {
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            // The number in the path is how many redirects are left: "/hop/3" leads to "/hop/2",
            // then "/hop/1", then "/landed". Odd numbers answer 302 and even ones 307, so a chain
            // mixes both kinds.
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
        // Ten redirects plus the final page make eleven requests. This has to be checked before
        // the next call adds its own requests to the same server.
        EXPECT_EQ(server.requests().size(), 11u);

        // One redirect more than allowed turns the whole relay into a rejection; the last 3xx
        // reply is not handed back.
        auto eleven = rejection_of(relay({ { "method", "GET" }, { "path", "/hop/11" } }, server.origin()));
        EXPECT_EQ(eleven.rfind("request: ", 0), 0u) << eleven;
        EXPECT_NE(eleven.find("redirect"), std::string::npos) << eleven;
    }

    struct CrossRedirect {
        char const* label;
        int status;
        char const* method;
        bool scheme_relative;
    };

    // Two servers stand for two origins; a different port is enough for that.
    class RelayCrossOriginRedirect : public ::testing::TestWithParam<CrossRedirect> { };

    TEST_P(RelayCrossOriginRedirect, WithABodyFailsWithoutReplayingIt)
    {
        LoopbackServer elsewhere { [](ReceivedRequest const&) { return CannedResponse {}; } };
        auto param = GetParam();
        std::string location
            = (param.scheme_relative ? "//127.0.0.1:" + std::to_string(elsewhere.port()) : elsewhere.origin())
            + "/collect";
        // The handler refers to location by reference, so that string has to be declared before
        // this server and outlive it.
        LoopbackServer api { [&](ReceivedRequest const&) {
            CannedResponse response;
            response.status = param.status;
            response.headers.emplace_back("Location", location);
            return response;
        } };
        auto rejection = rejection_of(
            relay({ { "method", param.method }, { "path", "/auth/login" }, { "body", "{\"password\":\"pw\"}" } },
                api.origin()));
        EXPECT_EQ(rejection, "request: redirect to another origin refused for a request with a body");
        EXPECT_EQ(api.requests().size(), 1u);
        // The error text alone would not prove that the body stayed put; no connection to the
        // second server does.
        EXPECT_EQ(elsewhere.connections(), 0);
    }

    // What counts is that the original request had a body, not whether the redirect would carry it
    // along. So 302 and 303, after which clients commonly switch to GET and drop the body, are
    // refused just like 307 and 308.
    INSTANTIATE_TEST_SUITE_P(Redirects, RelayCrossOriginRedirect,
        ::testing::Values(CrossRedirect { "post_307", 307, "POST", false },
            CrossRedirect { "put_308", 308, "PUT", false }, CrossRedirect { "post_302", 302, "POST", false },
            CrossRedirect { "delete_303", 303, "DELETE", false },
            CrossRedirect { "scheme_relative", 307, "POST", true }),
        [](auto const& info) { return std::string(info.param.label); });

    TEST(RelayRedirects, ABodyFollowsARedirectWithinItsOrigin)
    {
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            if (request.target == "/api/old") {
                // 307 asks for the same method and body again, and the reply below echoes both to
                // show that they arrived at the new path.
                response.status = 307;
                response.headers.emplace_back("Location", "/api/new");
            } else {
                response.body = request.method + " " + request.target + " " + request.body;
            }
            return response;
        } };
        auto reply = reply_of(
            relay({ { "method", "POST" }, { "path", "/old" }, { "body", "{\"a\":1}" } }, server.origin() + "/api"));
        EXPECT_EQ(reply["body"], "POST /api/new {\"a\":1}");
    }

    TEST(RelayRedirects, WithoutABodyAnotherOriginIsStillFollowed)
    {
        LoopbackServer elsewhere { [](ReceivedRequest const& request) {
            CannedResponse response;
            // Reports the Authorization header in the body, so the final reply reveals whether the
            // token travelled to this server.
            response.body = "landed " + request.target + " " + request.header("Authorization").value_or("no token");
            return response;
        } };
        LoopbackServer api { [&](ReceivedRequest const&) {
            CannedResponse response;
            response.status = 302;
            response.headers.emplace_back("Location", elsewhere.origin() + "/mirror");
            return response;
        } };
        auto reply = reply_of(relay({ { "method", "GET" }, { "path", "/m" }, { "token", "t" } }, api.origin()));
        // The token stays with the origin it was meant for.
        EXPECT_EQ(reply["body"], "landed /mirror no token");
    }

    TEST(RelayReplies, AreBoundedAtSixteenMebibytes)
    {
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            // The target is the wanted size, so "/16777216" is answered with that many bytes.
            response.body = std::string(std::stoul(request.target.substr(1)), 'r');
            return response;
        } };
        auto at_limit = reply_of(
            relay({ { "method", "GET" }, { "path", "/" + std::to_string(kMaxRelayReplyBytes) } }, server.origin()));
        // Borrows the string from the reply, so 16 MiB are not copied just to measure them. A body
        // of exactly the limit is still accepted.
        EXPECT_EQ(at_limit["body"].get_ref<std::string const&>().size(), kMaxRelayReplyBytes);
        EXPECT_EQ(kMaxRelayReplyBytes, 16u << 20);
        // One byte more is refused. The prefix is "read body: " and not "request: ", since the
        // failure comes while the body is being received.
        EXPECT_EQ(rejection_of(relay({ { "method", "GET" }, { "path", "/" + std::to_string(kMaxRelayReplyBytes + 1) } },
                      server.origin())),
            "read body: response body exceeds 16777216 bytes");
    }

    TEST(RelayConcurrency, ManyRequestsInFlightShareTheConnectionPool)
    {
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            response.delay = std::chrono::milliseconds(150); // keeps every round's requests overlapping
            response.body = request.target;
            return response;
        } };
        // With 3 rounds of 16, the count checked after the loop is 16 + 2 * (16 - 8) = 32. The
        // formula needs more than 8 requests in flight, or the later rounds would open no new
        // connections.
        constexpr int kRounds = 3;
        constexpr int kInFlight = 16;
        for (int round = 0; round < kRounds; ++round) {
            // A fresh map for each round, keyed by request number, so replies may arrive in any
            // order. It has no lock, so the callbacks are expected on the thread that spins the
            // loop.
            std::map<int, Result<Json>> replies;
            for (int i = 0; i < kInFlight; ++i) {
                api_request({ { "method", "GET" }, { "path", "/r" + std::to_string(round) + "/" + std::to_string(i) } },
                    server.origin(), [&replies, i](Result<Json> outcome) { replies.emplace(i, std::move(outcome)); });
            }
            // Waits for the whole round before looking at replies; the callbacks hold a reference
            // to the map, which ends with the round.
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
        // relay waits for each reply, so these five run one after another and can take a
        // connection left idle by the rounds above. The total must not rise at all.
        for (int i = 0; i < 5; ++i)
            reply_of(relay({ { "method", "GET" }, { "path", "/seq" } }, server.origin()));
        EXPECT_EQ(server.connections(), before);
    }

    TEST(RelayConcurrency, RequestsKeptInFlightRideTheConnectionsAlreadyOpen)
    {
        LoopbackServer server { [](ReceivedRequest const& request) {
            CannedResponse response;
            response.delay = std::chrono::milliseconds(5);
            response.body = request.target;
            return response;
        } };
        // Each reply starts the next request, so 16 stay under way: a finished
        // connection is the only idle one and is kept, whatever the bound of 8
        // idle ones.
        constexpr int kInFlight = 16;
        // 16 requests come from the loop below and the other 144 from callbacks, yet the server
        // should see just 16 connections.
        constexpr int kTotal = 160;
        int started = 0;
        int answered = 0;
        // A std::function held in a named variable lets the callback start the next request
        // through a reference to it. It and the counters must stay alive until the last callback,
        // which the wait below ensures.
        std::function<void()> start_one = [&] {
            std::string path = "/c/" + std::to_string(started++);
            // The path is captured by value because it is a local of start_one, which returns
            // before the reply arrives.
            api_request({ { "method", "GET" }, { "path", path } }, server.origin(), [&, path](Result<Json> outcome) {
                ++answered;
                EXPECT_TRUE(outcome.ok() && outcome.value()["body"] == path);
                // Once 160 have been started, callbacks stop launching new requests and only
                // count, so answered reaches 160 as the last ones finish.
                if (started < kTotal)
                    start_one();
            });
        };
        for (int i = 0; i < kInFlight; ++i)
            start_one();
        ASSERT_TRUE(testing::spin_until([&] { return answered == kTotal; }));
        EXPECT_EQ(server.connections(), kInFlight);
    }

    // The one slow test: the 20 s limit runs from connecting to the last body byte.
    TEST(RelaySlow, AServerAnsweringAfter25SecondsIsCutOffAfterAbout20)
    {
        LoopbackServer server { [](ReceivedRequest const&) {
            CannedResponse response;
            // Longer than the 20 s limit by enough that the client giving up cannot be confused
            // with the server answering.
            response.delay = std::chrono::seconds(25);
            return response;
        } };
        // A steady clock, so that an adjustment of the system time cannot distort the measurement.
        auto started = std::chrono::steady_clock::now();
        auto rejection = rejection_of(relay({ { "method", "GET" }, { "path", "/slow" } }, server.origin()));
        auto elapsed = std::chrono::steady_clock::now() - started;
        // Either prefix is accepted, so the test does not depend on whether the time runs out
        // before the reply starts or while its body is read.
        EXPECT_TRUE(rejection.rfind("request: ", 0) == 0 || rejection.rfind("read body: ", 0) == 0) << rejection;
        EXPECT_GE(elapsed, std::chrono::milliseconds(19'500));
        // The upper bound stays below the server's 25 s, so passing means the request was cut off.
        // The lower bound allows half a second of slack under the nominal 20 s.
        EXPECT_LT(elapsed, std::chrono::milliseconds(23'000));
    }

}
}
