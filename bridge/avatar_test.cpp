/*
 * Runs upload_avatar against loopback servers and checks both ends: the request the server
 * received and the result given to the callback. Accepted uploads are taken apart again by
 * parse_form, so the form is compared field by field and the image byte by byte. Rejected ones
 * must produce the right message without a connection being opened. The last tests use servers or
 * addresses of their own for redirects, oversized replies and a base that is no URL.
 */
#include "avatar.h"

#include "base64.h"
#include "test_http_server.h"
#include "test_main_loop.h"

#include <gtest/gtest.h>

namespace talvorin {
namespace {

    using testing::CannedResponse;
    using testing::LoopbackServer;
    using testing::ReceivedRequest;

    // Waits for the callback and returns its result. An empty optional means that no callback
    // came, which the tests check before they look at the result itself.
    std::optional<Result<Json>> upload(Json const& args, std::string const& base)
    {
        return testing::await_callback<Result<Json>>(
            [&](RelayDone done) { upload_avatar(args, base, std::move(done)); });
    }

    struct FormPartSeen {
        std::string disposition;
        std::string content_type;
        std::string data;
    };

    // Splits a multipart body by the boundary its Content-Type names.
    std::vector<FormPartSeen> parse_form(ReceivedRequest const& request)
    {
        auto type = request.header("Content-Type").value_or("");
        std::string const prefix = "multipart/form-data; boundary=";
        EXPECT_EQ(type.rfind(prefix, 0), 0u) << type;
        std::string delimiter = "--" + type.substr(prefix.size());
        std::vector<FormPartSeen> parts;
        std::string const& body = request.body;
        // For a body of --B, head, blank line, data, --B--, the first pass starts behind the
        // opening --B and stores one part; the second finds "--" right after the delimiter and
        // stops.
        std::size_t at = body.find(delimiter);
        while (at != std::string::npos) {
            at += delimiter.size();
            if (body.compare(at, 2, "--") == 0)
                break;
            at += 2; // CRLF after the delimiter
            // The CRLF in front of a delimiter belongs to the delimiter, not to the data, so it is
            // part of the search and stays out of the part.
            std::size_t next = body.find("\r\n" + delimiter, at);
            if (next == std::string::npos)
                break;
            std::string part = body.substr(at, next - at);
            std::size_t head_end = part.find("\r\n\r\n");
            FormPartSeen seen;
            std::string head = part.substr(0, head_end);
            std::size_t line_start = 0;
            while (line_start < head.size()) {
                // The last header line has no CRLF left in head, so find returns npos and min
                // turns that into the end of head. line_start then lands past the end and the loop
                // stops.
                std::size_t line_end = std::min(head.find("\r\n", line_start), head.size());
                std::string line = head.substr(line_start, line_end - line_start);
                if (line.rfind("Content-Disposition: ", 0) == 0)
                    seen.disposition = line.substr(21);
                else if (line.rfind("Content-Type: ", 0) == 0)
                    seen.content_type = line.substr(14);
                else
                    ADD_FAILURE() << "unexpected part header: " << line;
                line_start = line_end + 2;
            }
            seen.data = part.substr(head_end + 4);
            parts.push_back(std::move(seen));
            // Steps over the CRLF only, leaving at on the delimiter, which the top of the loop
            // skips.
            at = next + 2;
        }
        return parts;
    }

    class Avatar : public ::testing::Test {
    protected:
        // Each request is answered with a Retry-After header, so the null retryAfter expected
        // below shows that the header is ignored for uploads.
        LoopbackServer server { [](ReceivedRequest const&) {
            CannedResponse response;
            response.status = 200;
            response.headers.emplace_back("Retry-After", "30");
            response.body = "{\"code\":0,\"data\":{\"avatarUrl\":\"/a.png\"}}";
            return response;
        } };
        // Uses server, which must therefore be declared before it. The base ends in a slash and
        // the path begins with one, yet the request target must contain just one between them.
        std::string base = server.origin() + "/api/vuvidere/";
        // The explicit length 16 keeps the NUL bytes, at which a plain literal would end. The 0xfe
        // bytes after it never occur in UTF-8, so treating the image as text would show.
        std::string image = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(5000, '\xfe');
    };

    struct ImageCase {
        char const* mime;
        char const* filename;
        char const* disposition;
    };

    class AvatarUpload : public Avatar, public ::testing::WithParamInterface<ImageCase> { };

    TEST_P(AvatarUpload, SendsOneFilePartWithBytesNameAndType)
    {
        auto outcome = upload({ { "bytesBase64", base64_encode(image) }, { "filename", GetParam().filename },
                                  { "mime", GetParam().mime }, { "token", "tok" } },
            base);
        ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "no reply");
        // Comparing the dumped text fixes the key order as well. The body stays a string that
        // holds the server's JSON, hence the doubly escaped quotes.
        EXPECT_EQ(outcome->value().dump(),
            "{\"status\":200,\"body\":\"{\\\"code\\\":0,\\\"data\\\":{\\\"avatarUrl\\\":\\\"/"
            "a.png\\\"}}\",\"retryAfter\":null}");

        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        auto const& request = requests[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/api/vuvidere/users/me/avatar");
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_EQ(request.header("Accept"), "*/*");
        EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
        auto parts = parse_form(request);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].disposition, GetParam().disposition);
        EXPECT_EQ(parts[0].content_type, GetParam().mime);
        // EXPECT_EQ would print both 5016-byte strings on a mismatch.
        EXPECT_TRUE(parts[0].data == image);
    }

    // The Chinese name is expected as raw UTF-8. In the third name the quote must become %22, CR
    // %0D and LF %0A, so the whole name stays inside one quoted value and adds no header or part.
    INSTANTIATE_TEST_SUITE_P(Images, AvatarUpload,
        ::testing::Values(ImageCase { "image/png", "me.png", "form-data; name=\"file\"; filename=\"me.png\"" },
            ImageCase { "image/jpeg", "头像.jpg", "form-data; name=\"file\"; filename=\"头像.jpg\"" },
            ImageCase { "image/png", "evil\".png\r\nContent-Type: text/html\r\n\r\n<b>",
                "form-data; name=\"file\"; filename=\"evil%22.png%0D%0AContent-Type: text/html%0D%0A%0D%0A<b>\"" }));

    TEST_F(Avatar, AnEmptyTokenStillSendsBearer)
    {
        auto outcome = upload(
            { { "bytesBase64", "AAAA" }, { "filename", "a.png" }, { "mime", "image/png" }, { "token", "" } }, base);
        ASSERT_TRUE(outcome && outcome->ok());
        EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer ");
    }

    // The boundary is the part of Content-Type that can differ between two equal uploads, so
    // comparing the headers compares the boundaries.
    TEST_F(Avatar, EachUploadUsesAFreshBoundary)
    {
        Json args = { { "bytesBase64", "AAAA" }, { "filename", "a.png" }, { "mime", "image/png" }, { "token", "t" } };
        ASSERT_TRUE(upload(args, base)->ok());
        ASSERT_TRUE(upload(args, base)->ok());
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[0].header("Content-Type"), requests[1].header("Content-Type"));
    }

    // label becomes part of the test name, so it has to be unique and made of letters, digits and
    // underscores. prefix is matched at the start of the message only, which leaves the wording
    // after "base64 decode: " open.
    struct RejectCase {
        char const* label;
        Json args;
        char const* prefix;
    };

    class AvatarRejected : public Avatar, public ::testing::WithParamInterface<RejectCase> { };

    TEST_P(AvatarRejected, BeforeSendingAnything)
    {
        auto outcome = upload(GetParam().args, base);
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->error().message.rfind(GetParam().prefix, 0), 0u) << outcome->error().message;
        EXPECT_EQ(server.connections(), 0);
    }

    Json avatar_args(char const* bytes, char const* mime)
    {
        return { { "bytesBase64", bytes }, { "filename", "a.png" }, { "mime", mime }, { "token", "t" } };
    }

    // Takes a std::string so that a token with a NUL inside arrives whole: "t\0u" stays three
    // bytes.
    Json with_token(std::string token)
    {
        return { { "bytesBase64", "AAAA" }, { "filename", "a.png" }, { "mime", "image/png" }, { "token", token } };
    }

    // The first base64 text has 11 characters and lacks its final "=". In the spare_bits case the
    // last group, "Ggp=", carries 18 bits for two bytes; p is 41, binary 101001, so its two unused
    // low bits are 01 instead of 00. The valid ending would be "Ggo=", as o is 40, binary 101000.
    INSTANTIATE_TEST_SUITE_P(Invalid, AvatarRejected,
        ::testing::Values(
            RejectCase { "missing_final_padding", avatar_args("iVBORw0KGgo", "image/png"), "base64 decode: " },
            RejectCase { "line_break", avatar_args("iVBO\nRw0KGgo=", "image/png"), "base64 decode: " },
            RejectCase { "spare_bits", avatar_args("iVBORw0KGgp=", "image/png"), "base64 decode: " },
            RejectCase { "bare_mime", avatar_args("AAAA", "png"), "mime: " },
            RejectCase { "injected_mime", avatar_args("AAAA", "image/png\r\nX-Evil: 1"), "mime: " },
            RejectCase { "crlf_token", with_token("t\r\nX-Evil: 1"),
                "upload request: the token contains a CR, LF or NUL character" },
            RejectCase {
                "lf_token", with_token("t\n"), "upload request: the token contains a CR, LF or NUL character" },
            RejectCase { "nul_token", with_token(std::string("t\0u", 3)),
                "upload request: the token contains a CR, LF or NUL character" },
            RejectCase { "null_token",
                Json { { "bytesBase64", "AAAA" }, { "filename", "a" }, { "mime", "image/png" }, { "token", nullptr } },
                "invalid args `token` for command `upload_avatar`: invalid type: null, expected a string" },
            RejectCase { "missing_filename",
                Json { { "bytesBase64", "AAAA" }, { "mime", "image/png" }, { "token", "t" } },
                "command upload_avatar missing required key filename" }),
        [](auto const& info) { return std::string(info.param.label); });

    // A 307 keeps the method and the body, so following it would send the image to the second
    // server. The two servers listen on different ports, which makes them different origins.
    // elsewhere comes first because the handler of api refers to it.
    TEST(AvatarRedirect, ToAnotherOriginFailsWithoutReplayingTheImage)
    {
        LoopbackServer elsewhere { [](ReceivedRequest const&) { return CannedResponse {}; } };
        LoopbackServer api { [&](ReceivedRequest const&) {
            CannedResponse response;
            response.status = 307;
            response.headers.emplace_back("Location", elsewhere.origin() + "/avatar");
            return response;
        } };
        auto outcome = upload(avatar_args("AAAA", "image/png"), api.origin());
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(
            outcome->error().message, "upload request: redirect to another origin refused for a request with a body");
        EXPECT_EQ(elsewhere.connections(), 0);
    }

    TEST(AvatarReply, LargerThanTheRelayBoundIsAReadFailure)
    {
        LoopbackServer server { [](ReceivedRequest const&) {
            CannedResponse response;
            // One byte over the bound is the smallest reply that must fail. The error then starts
            // with "read body", not "upload request", because the request itself went through.
            response.body = std::string(kMaxRelayReplyBytes + 1, 'r');
            return response;
        } };
        auto outcome = upload(avatar_args("AAAA", "image/png"), server.origin());
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->error().message, "read body: response body exceeds 16777216 bytes");
    }

    // "nowhere" has no scheme, so it parses as a relative URL and relay_target fails while the
    // request is being built.
    TEST(AvatarAddress, AnUnparsableBaseIsAnUploadRequestFailure)
    {
        auto outcome = upload(avatar_args("AAAA", "image/png"), "nowhere");
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->error().message, "upload request: relative URL without a base");
    }

}
}
