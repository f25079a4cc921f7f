/*
 * Checks the policy text that content_policy builds from a PolicyHosts and a list of script
 * hashes, together with the helpers origin_of and sha256_source. Most policy tests fill
 * PolicyHosts by hand, so their results do not depend on the build; one compares the built-in
 * hosts with the TALVORIN_LOOPBACK_FEED switch instead. The origin cases run from a parameter
 * table.
 */
#include "build_config.h"
#include "content_policy.h"

#include <gtest/gtest.h>

using namespace talvorin;

namespace {

TEST(ContentPolicy, ListsTheDirectivesInOrder)
{
    // Each of the two site hosts yields an https origin, its www form and a wss www origin, while
    // the API host yields http and ws. The update origin goes in as given, port included.
    PolicyHosts hosts { "api.talvorin.example", { "talvorin.example", "talvorin-cn.example" },
        "http://updates.talvorin.example:8080" };
    EXPECT_EQ(content_policy(hosts, { "'sha256-abc='" }),
        "default-src 'self'; "
        "script-src 'self' 'sha256-abc='; "
        "style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: blob:; "
        "connect-src 'self' https://talvorin.example https://www.talvorin.example https://talvorin-cn.example "
        "https://www.talvorin-cn.example http://api.talvorin.example ws://api.talvorin.example "
        "wss://www.talvorin.example wss://www.talvorin-cn.example http://updates.talvorin.example:8080; "
        "worker-src 'self' blob:; "
        "font-src 'self' data:");
}

TEST(ContentPolicy, AdmitsTheLoopbackFeedOnlyInDevelopmentBuilds)
{
    PolicyHosts release { "api.talvorin.example", { "talvorin.example" }, "" };
    EXPECT_EQ(content_policy(release, {}).find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(content_policy(release, {}).find("localhost"), std::string::npos);

    PolicyHosts development = release;
    development.loopback_feed = true;
    // The closing "; " is part of the search text: with an empty update origin nothing may follow
    // the last wss source.
    EXPECT_NE(content_policy(development, {}).find(
                  "connect-src 'self' https://talvorin.example https://www.talvorin.example "
                  "http://api.talvorin.example ws://127.0.0.1:* ws://api.talvorin.example wss://www.talvorin.example; "),
        std::string::npos);
}

TEST(ContentPolicy, BuiltInHostsFollowTheBuildKind)
{
    EXPECT_EQ(config::policy_hosts().loopback_feed, TALVORIN_LOOPBACK_FEED != 0);
}

TEST(ContentPolicy, NamesAnUpdateOriginOnlyOnce)
{
    PolicyHosts hosts { "api.talvorin.example:8080", { "talvorin.example" }, "http://api.talvorin.example:8080" };
    std::string policy = content_policy(hosts, {});
    EXPECT_NE(policy.find("script-src 'self'; "), std::string::npos);
    auto first = policy.find("http://api.talvorin.example:8080");
    ASSERT_NE(first, std::string::npos);
    // Searching from first + 1 skips the occurrence already found, so a hit here would be a second
    // one.
    EXPECT_EQ(policy.find("http://api.talvorin.example:8080", first + 1), std::string::npos);
}

struct OriginCase {
    char const* url;
    char const* origin;
};

class Origin : public testing::TestWithParam<OriginCase> { };

TEST_P(Origin, IsSchemeAndHost)
{
    EXPECT_EQ(origin_of(GetParam().url), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(Urls, Origin,
    testing::Values(OriginCase { "talvorin://localhost/index.html?view=widget", "talvorin://localhost" },
        OriginCase { "talvorin://localhost", "talvorin://localhost" },
        OriginCase { "HTTP://Host:8080/update/viewer-cn", "http://Host:8080" },
        OriginCase { "http://localhost:1421/#x", "http://localhost:1421" },
        OriginCase { "talvorin://localhost@evil.example/", "talvorin://localhost@evil.example" },
        OriginCase { "about:blank", "" }, OriginCase { "://x", "" }, OriginCase { "http:///path", "" },
        OriginCase { "", "" }));

TEST(HashSource, IsTheQuotedBase64Sha256)
{
    EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

}
