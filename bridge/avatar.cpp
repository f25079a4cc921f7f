/*
 * Turns the JSON arguments of one command into a multipart POST and relays its reply.
 * upload_avatar reads the four texts, builds the request from them and hands it to the shared HTTP
 * client. The first step that fails passes its error straight to done, and nothing is sent.
 */
#include "avatar.h"

#include "args.h"
#include "base64.h"
#include "multipart.h"
#include "relay_address.h"

namespace talvorin {

namespace {
    constexpr std::string_view kCommand = "upload_avatar";
}

Result<UploadAvatarArgs> read_upload_avatar_args(Json const& args)
{
    UploadAvatarArgs read;
    // Keys are checked in this order and the first bad one is reported: an empty object is
    // rejected for bytesBase64.
    for (auto [key, target] :
        { std::pair { "bytesBase64", &read.bytes_base64 }, std::pair { "filename", &read.filename },
            std::pair { "mime", &read.mime }, std::pair { "token", &read.token } }) {
        auto value = required_text(args, kCommand, key);
        if (!value)
            return value.error();
        *target = std::move(*value);
    }
    return read;
}

Result<net::HttpRequest> build_avatar_request(UploadAvatarArgs const& args, std::string_view api_base)
{
    auto bytes = base64_decode_strict(args.bytes_base64);
    if (!bytes)
        return make_error("base64 decode", bytes.error().message);
    auto media_type = net::validate_media_type(args.mime);
    if (!media_type)
        return make_error("mime", media_type.error().message);
    // The token goes into a header line as it stands, where a line break would begin another
    // header.
    if (net::breaks_header_line(args.token))
        return make_error("upload request", "the token contains a CR, LF or NUL character");
    auto target = relay_target(api_base, AVATAR_PATH);
    if (!target)
        return make_error("upload request", target.error().message);

    net::HttpRequest request;
    request.method = "POST";
    request.url = std::move(target->address);
    request.parsed_url = std::move(target->url);
    request.max_body_bytes = kMaxRelayReplyBytes;
    // Always sent, even as a bare "Bearer " for an empty token.
    request.headers.emplace_back("Authorization", "Bearer " + args.token);
    request.form.push_back({ std::string(AVATAR_FIELD), args.filename, std::move(*media_type), std::move(*bytes) });
    return request;
}

void upload_avatar(Json const& args, std::string const& api_base, RelayDone done)
{
    auto read = read_upload_avatar_args(args);
    if (!read)
        return done(read.error());
    auto request = build_avatar_request(*read, api_base);
    if (!request)
        return done(request.error());
    // The callback takes ownership of done, because the reply can arrive after upload_avatar has
    // returned.
    net::HttpClient::shared().perform(std::move(*request), [done = std::move(done)](net::HttpOutcome outcome) {
        done(relay_outcome(std::move(outcome), "upload request", RetryAfterField::AlwaysNull));
    });
}

}
