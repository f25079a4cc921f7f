/*
 * Table-driven tests for version ordering, version parsing and the timestamp check. Each table
 * feeds one parameterised test, so a new case is one more entry: the ordering test parses both
 * texts, compares them and reduces the result to a sign, while the others look at whether the text
 * is accepted or refused.
 */
#include "version.h"

#include <gtest/gtest.h>

using namespace talvorin::updater;

struct OrderCase {
    char const* a;
    char const* b;
    int expected; // sign of compare(a, b)
};

class SemVerOrder : public testing::TestWithParam<OrderCase> { };

TEST_P(SemVerOrder, FollowsSemanticVersionPrecedence)
{
    auto a = parse_semver(GetParam().a);
    auto b = parse_semver(GetParam().b);
    ASSERT_TRUE(a.ok()) << a.error().message;
    ASSERT_TRUE(b.ok()) << b.error().message;
    auto c = compare(a.value(), b.value());
    int sign = c < 0 ? -1 : (c > 0 ? 1 : 0);
    EXPECT_EQ(sign, GetParam().expected) << GetParam().a << " vs " << GetParam().b;
}

// `alpha.1` against `alpha.beta` covers numeric below text, `beta.2` against `beta.11` covers
// numeric rather than textual order, and the last entry shows that build metadata does not count.
INSTANTIATE_TEST_SUITE_P(Table, SemVerOrder,
    testing::Values(OrderCase { "0.1.2", "0.1.2", 0 }, OrderCase { "0.1.3", "0.1.2", 1 },
        OrderCase { "0.1.10", "0.1.9", 1 }, OrderCase { "1.0.0", "0.99.99", 1 }, OrderCase { "0.1.1", "0.1.2", -1 },
        OrderCase { "v0.2.0", "0.2.0", 0 }, OrderCase { "1.0.0-alpha", "1.0.0", -1 },
        OrderCase { "1.0.0-alpha", "1.0.0-alpha.1", -1 }, OrderCase { "1.0.0-alpha.1", "1.0.0-alpha.beta", -1 },
        OrderCase { "1.0.0-beta.2", "1.0.0-beta.11", -1 }, OrderCase { "1.0.0-rc.1", "1.0.0", -1 },
        OrderCase { "1.0.0+build.7", "1.0.0+build.8", 0 }));

class SemVerInvalid : public testing::TestWithParam<char const*> { };

TEST_P(SemVerInvalid, IsRefused) { EXPECT_FALSE(parse_semver(GetParam()).ok()) << GetParam(); }

// The last entry has 20 digits and overflows a 64-bit number; the ones with a space show that the
// text is not trimmed.
INSTANTIATE_TEST_SUITE_P(Table, SemVerInvalid,
    testing::Values("", "v", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "1.2.3+",
        " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"));

TEST(SemVer, NormalisedTextDropsTheLeadingV)
{
    auto v = parse_semver("v1.2.3-rc.1+abc");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->to_string(), "1.2.3-rc.1+abc");
}

class Rfc3339Valid : public testing::TestWithParam<char const*> { };

TEST_P(Rfc3339Valid, IsAccepted)
{
    auto r = check_rfc3339(GetParam());
    EXPECT_TRUE(r.ok()) << GetParam() << ": " << (r.ok() ? "" : r.error().message);
}

// 23:59:60 is a leap second, and 2024-02-29 exists because 2024 is a leap year.
INSTANTIATE_TEST_SUITE_P(Table, Rfc3339Valid,
    testing::Values("2026-12-14T09:30:00Z", "2026-12-14t09:30:00z", "2026-12-14T09:30:00.123456Z",
        "2026-12-14T17:30:00+08:00", "2024-02-29T00:00:00-05:30", "2016-12-31T23:59:60Z"));

class Rfc3339Invalid : public testing::TestWithParam<char const*> { };

TEST_P(Rfc3339Invalid, IsRefusedWithAReason)
{
    auto r = check_rfc3339(GetParam());
    ASSERT_FALSE(r.ok()) << GetParam();
    EXPECT_FALSE(r.error().message.empty());
}

// 2025 has no 29 February, `+0800` lacks the colon, and 24:00:00 is beyond hour 23.
INSTANTIATE_TEST_SUITE_P(Table, Rfc3339Invalid,
    testing::Values("", "yesterday", "2026-12-14", "2026-12-14T09:30:00", "2026-13-01T00:00:00Z",
        "2025-02-29T00:00:00Z", "2026-12-14T24:00:00Z", "2026-12-14T09:30:00.Z", "2026-12-14T09:30:00+0800",
        "2026-12-14T09:30:00Z trailing", "2026/12/14T09:30:00Z"));
