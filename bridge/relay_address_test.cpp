/*
 * Checks the text side of relaying without sending a request: how an address is cleaned up, which
 * addresses are refused and in what words, and whether the two ways of building a relay address
 * agree. The suites are tables, with one struct row per case and one test body that reads it. The
 * first two tables hold the expected text or refusal. The last holds only inputs, because
 * relay_address itself serves as the reference for relay_target there.
 */
#include "relay_address.h"

#include <gtest/gtest.h>

#include <string>

namespace talvorin {
namespace {

    TEST(RelayAddress, StripsEveryTrailingSlashOfTheBase)
    {
        EXPECT_EQ(strip_trailing_slashes("http://h/api//"), "http://h/api");
        EXPECT_EQ(strip_trailing_slashes("http://h/api"), "http://h/api");
        // A base made of slashes alone ends up empty, not as a single "/".
        EXPECT_EQ(strip_trailing_slashes("///"), "");
    }

    struct AddressCase {
        char const* input;
        char const* sent;
    };

    class AddressNormalized : public testing::TestWithParam<AddressCase> { };

    TEST_P(AddressNormalized, IsReadyToSend)
    {
        auto address = normalize_address(GetParam().input);
        // The value may be read only once this has passed; the message after it is evaluated only
        // on failure, when an error exists.
        ASSERT_TRUE(address.ok()) << address.error().message;
        EXPECT_EQ(*address, GetParam().sent);
    }

    // Non-ASCII text is escaped byte by byte, so the three UTF-8 bytes of "中" become "%E4%B8%AD".
    // Escapes already present pass through unchanged: "%20" does not turn into "%2520", and "%41"
    // is not decoded to "A".
    INSTANTIATE_TEST_SUITE_P(Addresses, AddressNormalized,
        testing::Values(
            AddressCase { "http://127.0.0.1:8080/api/matches?id=1", "http://127.0.0.1:8080/api/matches?id=1" },
            AddressCase { "HTTPS://Api.Example/A", "https://api.example/A" }, AddressCase { "http://h", "http://h/" },
            AddressCase { "http://h/a b/中?q=a b&n=中", "http://h/a%20b/%E4%B8%AD?q=a%20b&n=%E4%B8%AD" },
            AddressCase { "http://h/\"<>`{}?x='\"", "http://h/%22%3C%3E%60%7B%7D?x=%27%22" },
            AddressCase { "http://h/p%20already?x=%41", "http://h/p%20already?x=%41" },
            AddressCase { "http://h/a#frag ment", "http://h/a" }, AddressCase { "  http://h/a\tb\n  ", "http://h/ab" },
            AddressCase { "http:\\\\h\\a\\b", "http://h/a/b" },
            AddressCase { "http://user:pa ss@h/", "http://user:pa%20ss@h/" },
            AddressCase { "http://[::1]:9/x", "http://[::1]:9/x" }, AddressCase { "http://h/[]|^", "http://h/[]|^" }));

    struct BadAddress {
        char const* input;
        char const* description;
    };

    class AddressRejected : public testing::TestWithParam<BadAddress> { };

    TEST_P(AddressRejected, Describes)
    {
        auto address = normalize_address(GetParam().input);
        ASSERT_FALSE(address.ok()) << *address;
        EXPECT_EQ(address.error().message, GetParam().description);
    }

    // Two literals are split after a hex escape because C++ lets such an escape take in every hex
    // digit that follows: "\xbc" directly before "cher" would also swallow its "c". A "%2E" in the
    // host is refused although it decodes to a plain dot, and 99999 is beyond the highest port,
    // 65535.
    INSTANTIATE_TEST_SUITE_P(Addresses, AddressRejected,
        testing::Values(BadAddress { "", "relative URL without a base" },
            BadAddress { "/matches", "relative URL without a base" },
            BadAddress { "api.example/matches", "relative URL without a base" },
            BadAddress { "1http://h/", "relative URL without a base" },
            BadAddress { "file:///etc/passwd", "unsupported URL scheme \"file\"" },
            BadAddress { "http://", "empty host" }, BadAddress { "http://?q=1", "empty host" },
            BadAddress { "http://h h/", "invalid domain character" },
            BadAddress { "http://b\xc3\xbc" "cher.example/", "invalid domain character" },
            BadAddress { "http:\xdb\xd0\xaf\xac" "7", "invalid domain character" },
            BadAddress { "http://h:99999/", "invalid port number" },
            BadAddress { "http://h:8o/", "invalid port number" },
            BadAddress { "http://[::1/", "invalid IPv6 address" },
            BadAddress { "http://api%2Eexample/", "invalid domain character" },
            BadAddress { "http://[fe80::1%25eth0]/", "invalid IPv6 address" }));

    struct TargetCase {
        char const* base;
        char const* suffix;
    };

    class RelayTargetOf : public testing::TestWithParam<TargetCase> { };

    TEST_P(RelayTargetOf, IsTheRelayAddressAlsoInParsedForm)
    {
        auto address = relay_address(GetParam().base, GetParam().suffix);
        auto target = relay_target(GetParam().base, GetParam().suffix);
        // Both calls must accept or both must refuse; which of the two a row expects is not
        // written in the table.
        ASSERT_EQ(target.ok(), address.ok()) << (address ? *address : address.error().message);
        // A refused row ends here once the wording matches, since there is no target to read.
        if (!address) {
            EXPECT_EQ(target.error().message, address.error().message);
            return;
        }
        EXPECT_EQ(target->address, *address);
        char* sent = nullptr;
        // Turns the parsed handle back into text, with no flags that would decode or encode
        // anything, so it can be compared with the address. The string is allocated by libcurl and
        // has to be released with libcurl's own free.
        ASSERT_EQ(net::curl_library().url_get(target->url.get(), CURLUPART_URL, &sent, 0), CURLUE_OK);
        EXPECT_EQ(std::string(sent), *address);
        net::curl_library().free(sent);
    }

    // Bases already in their sent form (with and without a path) take plain
    // suffixes as they are; the others, and any other suffix, are read whole.
    INSTANTIATE_TEST_SUITE_P(Targets, RelayTargetOf,
        testing::Values(TargetCase { "http://h:1/api/v", "/matches?page=1&size=20" },
            TargetCase { "http://h:1", "/matches" }, TargetCase { "http://h:1/", "/m/1:2@x" },
            TargetCase { "http://h:1/api", "/a/./b" }, TargetCase { "http://h:1/api", "/.." },
            TargetCase { "http://h:1/api", "/%2e%2e/x" }, TargetCase { "http://h:1/%2e%2e", "/x" },
            TargetCase { "http://h:1/api", "/a?" }, TargetCase { "http://h:1/api", "/a?b?c" },
            TargetCase { "http://h:1/api", "/a b?q='x'#f" }, TargetCase { "http://h:1/api", "\\x" },
            TargetCase { "http://h:1/api", "@evil/x" }, TargetCase { "http://h:1/api", ".evil/x" },
            TargetCase { "http://h:1/api", "" }, TargetCase { "HTTP://H:1/api", "/m" },
            TargetCase { "http://h:1/a b", "/m" }, TargetCase { "http://h:1/api?k=v", "/m" },
            TargetCase { "http://127.1:1/api", "/m" }, TargetCase { "not an address", "/m" },
            TargetCase { "http://h:1/api", "/\xe4\xb8\xad?q=\xe4" }));

}
}
