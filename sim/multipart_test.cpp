/*
 * Checks the two multipart functions by their results alone: first the boundary taken from a
 * content type, then a body split into its parts, then bodies that must yield nullopt.
 */
#include "multipart.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(Multipart, ReadsBoundaryFromTheContentType)
{
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=abc123"), "abc123");
    EXPECT_EQ(multipart_boundary("Multipart/Form-Data; charset=x; boundary=\"a b\""), "a b");
    EXPECT_EQ(multipart_boundary("application/json"), std::nullopt);
    EXPECT_EQ(multipart_boundary("multipart/form-data"), std::nullopt);
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary="), std::nullopt);
}

TEST(Multipart, SplitsPartsWithBinaryContent)
{
    // The explicit length of 14 keeps the bytes after the NUL. The data ends in \r\n--X, the start
    // of a real delimiter, so a parser that stops at a partial match would cut it short.
    std::string png("\x89PNG\r\n\x1a\n\0\r\n--X", 14);
    std::string body = "--XYZ\r\n"
                       "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
                       "hello\r\n"
                       "--XYZ\r\n"
                       "Content-Disposition: form-data; name=\"file\"; filename=\"a \\\"b\\\".png\"\r\n"
                       "Content-Type: IMAGE/PNG\r\n\r\n"
        + png + "\r\n--XYZ--\r\n";
    auto parts = parse_multipart(body, "XYZ");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "note");
    EXPECT_EQ((*parts)[0].data, "hello");
    EXPECT_EQ((*parts)[1].name, "file");
    EXPECT_EQ((*parts)[1].filename, "a \"b\".png");
    EXPECT_EQ((*parts)[1].content_type, "image/png");
    EXPECT_EQ((*parts)[1].data, png);
}

TEST(Multipart, RefusesMalformedBodies)
{
    // The third body has complete headers but no closing delimiter.
    for (std::string body : { "", "no boundary here", "--XYZ\r\nContent-Disposition: form-data\r\n\r\nunterminated",
             "--XYZ garbage", "--XYZ\r\nno blank line" })
        EXPECT_EQ(parse_multipart(body, "XYZ"), std::nullopt) << body;
}

}
}
