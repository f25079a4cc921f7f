/*
 * Checks how the live-feed base follows from an HTTP base, through a table of examples, and how
 * the HTTP base follows from the environment. The environment tests change a process-wide
 * variable, so their fixture clears it after each one.
 */
#include "endpoints.h"

#include "commands.h"
#include "web_domains.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace talvorin;

namespace {

struct WsCase {
    char const* api_base;
    std::string ws_base;
};

// The fallback host is "www." + the first of the configured web-site domains.
std::string const kFallback = "wss://www." + std::string(build::kWebDomains.front()) + "/ws";

class WsBase : public testing::TestWithParam<WsCase> { };

TEST_P(WsBase, DerivesFromTheApiBase)
{
    EXPECT_EQ(ws_base_for(GetParam().api_base), GetParam().ws_base);
}

INSTANTIATE_TEST_SUITE_P(Examples, WsBase,
    testing::Values(WsCase { "http://" TALVORIN_SERVICE_HOST "/api/vuvidere", "ws://" TALVORIN_SERVICE_HOST "/ws" },
        WsCase { "https://h.example:8443/a/b/", "wss://h.example:8443/ws" },
        WsCase { "HTTPS://h.example/api", "ws://h.example/ws" }, WsCase { "Https://h.example", "ws://h.example/ws" },
        WsCase { "https://user@h.example:1/x", "wss://user@h.example:1/ws" },
        WsCase { "ftp://h.example/x", "ws://h.example/ws" }, WsCase { "https://", "wss:///ws" },
        WsCase { "h.example/api", kFallback }, WsCase { "", kFallback }, WsCase { "http:/h.example", kFallback }));

class ApiBaseEnvironment : public testing::Test {
protected:
    void TearDown() override { unsetenv(API_BASE_ENV); }
};

TEST_F(ApiBaseEnvironment, UnsetUsesTheDefault)
{
    // The variable may already be set in the environment the tests are started from.
    unsetenv(API_BASE_ENV);
    EXPECT_EQ(resolve_api_base(), "http://" TALVORIN_SERVICE_HOST "/api/vuvidere");
}

TEST_F(ApiBaseEnvironment, SetIsTakenVerbatim)
{
    // The empty string counts as set, and spaces and non-ASCII text are neither trimmed nor
    // escaped.
    for (char const* value : { "", " https://h.example/api/ ", "h.example/api", "https://h.example/接口" }) {
        setenv(API_BASE_ENV, value, 1);
        EXPECT_EQ(resolve_api_base(), value);
    }
}

TEST_F(ApiBaseEnvironment, InvalidUnicodeUsesTheDefault)
{
    // The bytes 0xff and 0xfe never occur in valid UTF-8.
    setenv(API_BASE_ENV, "https://h.example/\xff\xfe", 1);
    EXPECT_EQ(resolve_api_base(), default_api_base());
}

TEST_F(ApiBaseEnvironment, GetEndpointsReadsTheEnvironmentOnEveryCall)
{
    // The commands are built once, before the variable changes, so a value captured at
    // construction would fail the loop below.
    auto commands = endpoint_commands([] { });
    auto const& get_endpoints = commands.at(0);
    ASSERT_EQ(get_endpoints.name, "get_endpoints");
    EXPECT_EQ(get_endpoints.execution, Execution::Sync);
    for (auto [value, ws] : { std::pair { "https://a.example/api/", "wss://a.example/ws" },
             std::pair { "http://b.example:81/api", "ws://b.example:81/ws" } }) {
        setenv(API_BASE_ENV, value, 1);
        std::optional<Result<Json>> outcome;
        // The extra argument is ignored, and the outcome is filled in before the handler returns.
        get_endpoints.handler(CallContext { "widget" }, Json { { "extra", 1 } }, [&](Result<Json> r) { outcome = r; });
        ASSERT_TRUE(outcome && outcome->ok());
        EXPECT_EQ(outcome->value().dump(), Json({ { "apiBase", value }, { "wsBase", ws } }).dump());
        // The opening brace and quote take positions 0 and 1.
        EXPECT_EQ(outcome->value().dump().find("apiBase"), 2u); // apiBase first
    }
}

}
