/*
 * Exercises the multipart helpers with GoogleTest. Tables of samples drive the media type and file
 * name checks, one test run per row, so a new case needs only a new row. The last two tests
 * compare a whole body byte for byte under a fixed boundary, then check what make_multipart
 * promises about its random one.
 */
#include "multipart.h"

#include <gtest/gtest.h>

namespace talvorin::net {
namespace {

    class MediaTypeAccepted : public testing::TestWithParam<char const*> { };

    TEST_P(MediaTypeAccepted, ReturnsTheTextUnchanged)
    {
        auto checked = validate_media_type(GetParam());
        // ASSERT leaves the test on failure, so the value below is read only when there is one.
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        EXPECT_EQ(*checked, GetParam());
    }

    INSTANTIATE_TEST_SUITE_P(Valid, MediaTypeAccepted,
        testing::Values("image/png", "image/jpeg", "IMAGE/WebP", "image/svg+xml", "text/plain; charset=utf-8",
            "text/plain;charset=\"utf 8\"", "application/x.custom-type; a=1 ; b=\"q\\\"uoted\""));

    struct RejectedMediaType {
        char const* text;
        // Only a piece of the expected message, so the position and character after it are not
        // pinned down.
        char const* description_part;
    };

    class MediaTypeRejected : public testing::TestWithParam<RejectedMediaType> { };

    TEST_P(MediaTypeRejected, DescribesTheFault)
    {
        auto checked = validate_media_type(GetParam().text);
        ASSERT_FALSE(checked.ok());
        EXPECT_NE(checked.error().message.find(GetParam().description_part), std::string::npos)
            << checked.error().message;
    }

    // In "ima ge/png" the type ends at the blank, so the fault is a missing '/' at position 3, not
    // a missing type. The CR after "image/png" is not skipped as a blank, so that row fails where
    // a ';' is due.
    INSTANTIATE_TEST_SUITE_P(Invalid, MediaTypeRejected,
        testing::Values(RejectedMediaType { "png", "missing '/'" }, RejectedMediaType { "", "missing type" },
            RejectedMediaType { "/png", "missing type" }, RejectedMediaType { "image/", "missing subtype" },
            RejectedMediaType { "image/png extra", "expected ';'" },
            RejectedMediaType { "image/png\r\nX-Injected: 1", "expected ';'" },
            RejectedMediaType { "image/png; =1", "missing parameter name" },
            RejectedMediaType { "image/png; a", "missing '='" },
            RejectedMediaType { "image/png; a=", "missing parameter value" },
            RejectedMediaType { "image/png; a=\"open", "unterminated" },
            RejectedMediaType { "image/png; a=\"x\ny\"", "quoted parameter value" },
            RejectedMediaType { "ima ge/png", "missing '/'" }));

    struct FilenameCase {
        // A std::string rather than a pointer, so that a row can hold a NUL inside the name.
        std::string raw;
        char const* escaped;
    };

    class FormFilename : public testing::TestWithParam<FilenameCase> { };

    TEST_P(FormFilename, CannotLeaveItsQuotes) { EXPECT_EQ(escape_form_filename(GetParam().raw), GetParam().escaped); }

    // The NUL row passes its length, 6, because a string built from the pointer alone would stop
    // after "a".
    INSTANTIATE_TEST_SUITE_P(Hostile, FormFilename,
        testing::Values(FilenameCase { "avatar.png", "avatar.png" }, FilenameCase { "头像.png", "头像.png" },
            FilenameCase { "a\"b.png", "a%22b.png" },
            FilenameCase { "x.png\"\r\nContent-Type: text/html\r\n\r\n<script>",
                "x.png%22%0D%0AContent-Type: text/html%0D%0A%0D%0A<script>" },
            FilenameCase { std::string("a\0.png", 6), "a%00.png" }));

    TEST(Multipart, LaysOutOnePartPerField)
    {
        // The eight data bytes include CR, LF and NUL, which must come through unescaped, while
        // the quote in the file name becomes %22.
        std::vector<FormPart> parts { { "file", "a\".png", "image/png", std::string("\x89PNG\r\n\0x", 8) } };
        auto body = build_multipart_body(parts, "B0und");
        std::string expected = "--B0und\r\n"
                               "Content-Disposition: form-data; name=\"file\"; filename=\"a%22.png\"\r\n"
                               "Content-Type: image/png\r\n\r\n"
            + std::string("\x89PNG\r\n\0x", 8) + "\r\n--B0und--\r\n";
        EXPECT_EQ(body, expected);
    }

    TEST(Multipart, EachBodyGetsAFreshBoundaryAbsentFromTheData)
    {
        std::vector<FormPart> parts { { "file", "f", "image/png", std::string(4096, 'A') } };
        auto first = make_multipart(parts);
        auto second = make_multipart(parts);
        // rfind with position 0 matches only at the start, so this is a prefix test.
        ASSERT_EQ(first.content_type.rfind("multipart/form-data; boundary=", 0), 0u);
        // The first '=' is the one after "boundary", so the rest of the text is the boundary
        // itself.
        auto boundary = first.content_type.substr(first.content_type.find('=') + 1);
        EXPECT_EQ(boundary.size(), 32u);
        EXPECT_NE(first.content_type, second.content_type);
        EXPECT_EQ(first.body.rfind("--" + boundary + "\r\n", 0), 0u);
        EXPECT_EQ(parts[0].data.find(boundary), std::string::npos);
    }

}
}
