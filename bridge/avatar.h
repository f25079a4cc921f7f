#pragma once

#include "relay.h"

namespace talvorin {

inline constexpr std::string_view AVATAR_PATH = "/users/me/avatar";
inline constexpr std::string_view AVATAR_FIELD = "file";

struct UploadAvatarArgs {
    std::string bytes_base64;
    std::string filename;
    std::string mime;
    std::string token;
};

Result<UploadAvatarArgs> read_upload_avatar_args(Json const& args);

// The POST of one "file" form part to `api_base` + "/users/me/avatar", or
// "base64 decode: ...", "mime: ..." or "upload request: ..." when it cannot
// be sent at all.
Result<net::HttpRequest> build_avatar_request(UploadAvatarArgs const& args, std::string_view api_base);

// Reads `args`, uploads with the shared client and calls `done` once on the
// main thread with the RelayReply (retryAfter always null) or the rejection.
void upload_avatar(Json const& args, std::string const& api_base, RelayDone done);

}
