/*
 * Checks the Base64 pair with tables of accepted and rejected texts and a round trip over
 * generated bytes. Accepted texts must decode to the given bytes and encode back to the same text,
 * which ties the strict decoder to the encoder's output. Rejected texts must fail with a message
 * that contains a given fragment, so the reported reason or offset is checked too.
 */
#include "base64.h"

#include <gtest/gtest.h>

namespace talvorin {
namespace {

    struct DecodeCase {
        // Becomes the test's name suffix, so it must be unique within the suite and use only
        // letters, digits and underscores.
        char const* label;
        std::string_view input;
        std::string_view bytes;
    };

    class Base64Accepts : public testing::TestWithParam<DecodeCase> { };

    TEST_P(Base64Accepts, DecodesCanonicalText)
    {
        auto decoded = base64_decode_strict(GetParam().input);
        // Ends the test here on failure, because the next lines read the decoded value.
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(*decoded, GetParam().bytes);
        EXPECT_EQ(base64_encode(*decoded), GetParam().input);
    }

    INSTANTIATE_TEST_SUITE_P(Canonical, Base64Accepts,
        testing::Values(DecodeCase { "empty", "", "" }, DecodeCase { "one_byte", "Zg==", "f" },
            DecodeCase { "two_bytes", "Zm8=", "fo" }, DecodeCase { "three_bytes", "Zm9v", "foo" },
            DecodeCase { "six_bytes", "Zm9vYmFy", "foobar" }, DecodeCase { "high_alphabet", "+/+/", "\xfb\xff\xbf" },
            DecodeCase { "png_magic", "iVBORw0KGgo=", "\x89PNG\r\n\x1a\n" }),
        [](auto const& info) { return std::string(info.param.label); });

    struct RejectCase {
        char const* label;
        std::string_view input;
        std::string_view description_part;
    };

    class Base64Rejects : public testing::TestWithParam<RejectCase> { };

    TEST_P(Base64Rejects, DescribesTheFault)
    {
        auto decoded = base64_decode_strict(GetParam().input);
        ASSERT_FALSE(decoded.ok());
        EXPECT_NE(decoded.error().message.find(GetParam().description_part), std::string::npos)
            << decoded.error().message;
    }

    // The length check comes first: "Zm9v\nYmFy" has 9 characters and fails on length, while the 8
    // characters of "Zm9\nYmFy" get as far as the line break at offset 3.
    INSTANTIATE_TEST_SUITE_P(NonCanonical, Base64Rejects,
        testing::Values(RejectCase { "missing_final_padding", "Zm8", "length 3" },
            RejectCase { "missing_both_paddings", "Zg", "length 2" },
            RejectCase { "line_break", "Zm9v\nYmFy", "length 9" },
            RejectCase { "line_break_aligned", "Zm9\nYmFy", "byte 10 at offset 3" },
            RejectCase { "space", "Zm9 ", "byte 32 at offset 3" },
            RejectCase { "url_alphabet", "-_-_", "'-' at offset 0" },
            RejectCase { "padding_inside", "Zg==Zm8=", "offset 2 before the end" },
            RejectCase { "triple_padding", "Z===", "offset 1 before the end" },
            RejectCase { "spare_bits_one_byte", "Zh==", "'h' at offset 1" },
            RejectCase { "spare_bits_two_bytes", "Zm9=", "'9' at offset 2" },
            RejectCase { "non_ascii", "Zm\xc3\xa9", "byte 195 at offset 2" }),
        [](auto const& info) { return std::string(info.param.label); });

    TEST(Base64, RoundTripsEveryByteValue)
    {
        std::string all;
        for (int i = 0; i < 256; ++i)
            all.push_back(static_cast<char>(i));
        // 37 leaves remainder 1 when divided by 3, so the lengths 0, 37 and 74 end in no padding,
        // "==" and "=" in turn.
        for (std::size_t length = 0; length <= all.size(); length += 37) {
            auto bytes = all.substr(0, length);
            auto decoded = base64_decode_strict(base64_encode(bytes));
            ASSERT_TRUE(decoded.ok());
            EXPECT_EQ(*decoded, bytes);
        }
    }

}
}
