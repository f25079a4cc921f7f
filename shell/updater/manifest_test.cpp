/*
 * Checks evaluate_manifest and check_transport against hand-written JSON, with a fixed
 * configuration for linux-x86_64 running version 0.1.2. One table pins the exact text of each
 * refusal, another lists versions that offer nothing, and the remaining tests follow successful
 * lookups and the rule for plain http. The settings and with_platforms helpers supply the common
 * parts, so a case states only what it varies. No network is used: the addresses are only compared
 * as text.
 */
#include "manifest.h"

#include <gtest/gtest.h>

using namespace talvorin::updater;

namespace {

// Plain http is permitted by default because most manifests here use http addresses; without that,
// the cases expecting an offer would stop at the transport check.
UpdaterSettings settings(std::optional<std::string> kind = std::nullopt, bool insecure = true)
{
    UpdaterSettings s;
    s.endpoint = "http://updates.example/update/viewer-cn/manifest.json";
    s.insecure_transport_permitted = insecure;
    s.package_kind = std::move(kind);
    // The version cases are chosen around this value: 0.1.3 is an update, 0.1.2 and 0.1.1 are not.
    s.current_version = "0.1.2";
    s.os = "linux";
    s.arch = "x86_64";
    return s;
}

constexpr char const* kEntry = R"({"url":"http://updates.example/a.tar.gz","signature":"c2ln"})";

// Both arguments are pasted in unescaped, so version must need no JSON escaping and platforms must
// itself be a complete JSON value such as "{}".
std::string with_platforms(std::string const& version, std::string const& platforms)
{
    return R"({"version":")" + version + R"(","notes":"修复","pub_date":"2026-12-14T09:30:00Z","platforms":)"
        + platforms + "}";
}

}

struct ManifestCase {
    char const* name;
    std::string manifest;
    // Becomes package_kind, and so decides whether one or two target keys are looked up.
    std::optional<std::string> kind;
    // The whole message is compared, including any "manifest: " prefix or leading space.
    std::string expected;
};

class ManifestRefusal : public testing::TestWithParam<ManifestCase> { };

TEST_P(ManifestRefusal, FailsTheCheckWithTheUpdaterText)
{
    auto result = evaluate_manifest(GetParam().manifest, settings(GetParam().kind));
    // This has to stop the test, since error() on the next line is meaningful only for a failed
    // result.
    ASSERT_FALSE(result.ok()) << GetParam().name;
    EXPECT_EQ(result.error().message, GetParam().expected);
}

// Each row is meant to reach one particular check. The row with version 0.1.0 and no url still
// fails, because top-level fields are tested before the versions are compared. The ftp row needs a
// newer version and a signature, or it would end before the address is examined. The two platform
// rows share one manifest and differ only in kind, which switches between the single-key and the
// fallback wording.
INSTANTIATE_TEST_SUITE_P(Table, ManifestRefusal,
    testing::Values(ManifestCase { "missing_platform_one_key",
                        with_platforms("0.2.0", R"({"darwin-aarch64":)" + std::string(kEntry) + "}"), std::nullopt,
                        "the platform `linux-x86_64` was not found in the response `platforms` object" },
        ManifestCase { "missing_platform_fallbacks",
            with_platforms("0.2.0", R"({"darwin-aarch64":)" + std::string(kEntry) + "}"), "tar",
            " None of the fallback platforms `[\"linux-x86_64-tar\", \"linux-x86_64\"]` were found in the response "
            "`platforms` object" },
        ManifestCase { "missing_url", R"({"version":"0.2.0","signature":"c2ln"})", std::nullopt,
            "the `url` field was not set on the updater response" },
        ManifestCase { "missing_signature", R"({"version":"0.2.0","url":"http://u.example/a.tar.gz"})", std::nullopt,
            "the `signature` field was not set on the updater response" },
        ManifestCase { "missing_url_even_when_not_newer", R"({"version":"0.1.0","signature":"c2ln"})", std::nullopt,
            "the `url` field was not set on the updater response" },
        ManifestCase { "bad_pub_date",
            R"({"version":"0.2.0","pub_date":"14/12/2026","url":"http://u.example/a","signature":"c2ln"})",
            std::nullopt, "invalid value for `pub_date`: the year could not be parsed" },
        ManifestCase { "pub_date_without_offset",
            R"({"version":"0.2.0","pub_date":"2026-12-14T09:30:00","url":"http://u.example/a","signature":"c2ln"})",
            std::nullopt, "invalid value for `pub_date`: premature end of input, expected a UTC offset" },
        ManifestCase { "bad_version", R"({"version":"latest","url":"http://u.example/a","signature":"c2ln"})",
            std::nullopt, "manifest: invalid `version` \"latest\": expected MAJOR.MINOR.PATCH, found `latest`" },
        ManifestCase { "no_version", R"({"url":"http://u.example/a","signature":"c2ln"})", std::nullopt,
            "manifest: missing field `version`" },
        ManifestCase { "ftp_url", R"({"version":"0.2.0","url":"ftp://u.example/a","signature":"c2ln"})", std::nullopt,
            "the address `ftp://u.example/a` is not an http(s) address" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Manifest, NotJsonIsAClearError)
{
    auto result = evaluate_manifest("<html>502</html>", settings());
    ASSERT_FALSE(result.ok());
    // Only the prefix is compared because the rest is the JSON library's own wording.
    EXPECT_TRUE(result.error().message.starts_with("manifest: the reply is not JSON: ")) << result.error().message;
}

class ManifestNoUpdate : public testing::TestWithParam<char const*> { };

TEST_P(ManifestNoUpdate, EqualOrLowerVersionOffersNothing)
{
    // No platform entry for this machine either: nothing to offer is not an error.
    auto result = evaluate_manifest(with_platforms(GetParam(), "{}"), settings());
    // Success and an offer are separate questions: the call must succeed, and the optional inside
    // it must be empty.
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(result.value().has_value());
}

// A leading v does not change the comparison, so v0.1.2 equals the running version. 0.1.2-rc.1 is
// lower, because a pre-release ranks below its release in semantic versioning.
INSTANTIATE_TEST_SUITE_P(Table, ManifestNoUpdate, testing::Values("0.1.2", "v0.1.2", "0.1.1", "0.0.9", "0.1.2-rc.1"));

TEST(Manifest, NewerVersionOffersThePlatformEntry)
{
    // The two entries carry different addresses and signatures, so the assertions can tell which
    // key was chosen.
    auto manifest = with_platforms("v0.2.0",
        R"({"linux-x86_64":{"url":"http://u.example/plain.tar.gz","signature":"cGxhaW4="},
            "linux-x86_64-tar":{"url":"http://u.example/kind.tar.gz","signature":"a2luZA=="}})");
    // With no kind only linux-x86_64 is looked up, so the more specific entry is ignored although
    // it is present.
    auto plain = evaluate_manifest(manifest, settings());
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    ASSERT_TRUE(plain.value().has_value());
    EXPECT_EQ(plain.value()->version, "0.2.0");
    EXPECT_EQ(plain.value()->notes, "修复");
    EXPECT_EQ(plain.value()->pub_date, "2026-12-14T09:30:00Z");
    EXPECT_EQ(plain.value()->url, "http://u.example/plain.tar.gz");
    EXPECT_EQ(plain.value()->signature, "cGxhaW4=");

    // A package that records its kind prefers the entry for its kind.
    auto kind = evaluate_manifest(manifest, settings("tar"));
    ASSERT_TRUE(kind.ok() && kind.value());
    EXPECT_EQ(kind.value()->url, "http://u.example/kind.tar.gz");
    // … and falls back to the plain key.
    auto fallback = evaluate_manifest(manifest, settings("deb"));
    ASSERT_TRUE(fallback.ok() && fallback.value());
    EXPECT_EQ(fallback.value()->url, "http://u.example/plain.tar.gz");
}

TEST(Manifest, TopLevelUrlAndSignatureWithoutPlatforms)
{
    auto result
        = evaluate_manifest(R"({"version":"0.1.3","url":"https://u.example/a.tar.gz","signature":"c2ln"})", settings());
    ASSERT_TRUE(result.ok() && result.value());
    EXPECT_EQ(result.value()->url, "https://u.example/a.tar.gz");
    // Fields the manifest leaves out stay empty and are not turned into empty strings.
    EXPECT_FALSE(result.value()->notes.has_value());
    EXPECT_FALSE(result.value()->pub_date.has_value());
}

TEST(Transport, PlainHttpNeedsThePermission)
{
    auto const url = "http://updates.example/update/viewer-cn/manifest.json";
    // The same address is tried with both values of the flag, so the flag alone accounts for the
    // different outcome.
    EXPECT_TRUE(check_transport(url, true).ok());
    auto refused = check_transport(url, false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "The configured updater endpoint must use a secure protocol like `https`.");
    EXPECT_TRUE(check_transport("https://updates.example/m.json", false).ok());

    // The download address obeys the same rule.
    auto manifest = R"({"version":"0.2.0","url":"http://u.example/a.tar.gz","signature":"c2ln"})";
    // The version must be newer than 0.1.2 here; otherwise the call would return none before it
    // reached the address.
    auto result = evaluate_manifest(manifest, settings(std::nullopt, false));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "The configured updater endpoint must use a secure protocol like `https`.");
}
