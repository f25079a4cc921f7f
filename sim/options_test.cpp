/*
 * Exercises parse_options from both sides: one long command line whose parsed fields are compared
 * in turn, and a table of command lines that must be refused. The refusals share one parameterised
 * body, so a further case needs just another argument vector.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(Options, ReadsEveryFlag)
{
    auto o = parse_options({ "--port", "0", "--seed", "42", "--speed", "2.5", "--matches", "1000", "--controls",
        "--token-ttl", "30", "--update-dir", "d", "--update-key", "k", "--update-version", "1.0.0", "--min-version",
        "0.2.0", "--auto-pay", "3", "--chaos", "0" });
    ASSERT_TRUE(o) << o.error().message;
    // Port 0 is valid, while -1 and 70000, beyond the 16-bit range, are refused below.
    EXPECT_EQ(o->port, 0);
    EXPECT_EQ(o->seed, 42u);
    EXPECT_DOUBLE_EQ(o->speed, 2.5);
    EXPECT_EQ(o->matches, 1000);
    EXPECT_TRUE(o->controls);
    EXPECT_EQ(o->token_ttl_s, 30);
    EXPECT_EQ(o->update_version, "1.0.0");
    EXPECT_EQ(o->min_version, "0.2.0");
    EXPECT_EQ(o->auto_pay_s, 3);
    EXPECT_EQ(o->chaos_seed, 0u); // seed 0 is a seed, not "off"
    // Without the flag the optional stays empty, which keeps "no chaos" apart from seed 0.
    EXPECT_FALSE(parse_options({})->chaos_seed);
}

class BadFlags : public ::testing::TestWithParam<std::vector<std::string>> { };

TEST_P(BadFlags, AreRefusedByName)
{
    auto o = parse_options(GetParam());
    ASSERT_FALSE(o);
    // The message must contain the first argument, so an entry has to begin with the flag at
    // fault.
    EXPECT_NE(o.error().message.find(GetParam().front()), std::string::npos) << o.error().message;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFlags,
    ::testing::Values(std::vector<std::string> { "--port", "70000" }, std::vector<std::string> { "--port", "-1" },
        std::vector<std::string> { "--port" }, std::vector<std::string> { "--speed", "0" },
        std::vector<std::string> { "--speed", "fast" }, std::vector<std::string> { "--seed", "1x" },
        std::vector<std::string> { "--matches", "5" }, std::vector<std::string> { "--token-ttl", "0" },
        std::vector<std::string> { "--bogus" }, std::vector<std::string> { "--update-dir", "" },
        std::vector<std::string> { "--update-version", "1.0.0" },
        std::vector<std::string> { "--demo-password", "123" }, std::vector<std::string> { "--chaos", "-3" },
        std::vector<std::string> { "--chaos" }));

}
}
