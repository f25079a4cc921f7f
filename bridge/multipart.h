#pragma once

#include "http_client.h"
#include "result.h"

#include <string>
#include <string_view>
#include <vector>

namespace talvorin::net {

// Checks that `text` is a media type: type "/" subtype, then parameters
// `; name=value` whose value is a token or a quoted string. Returns the text
// unchanged, or a description of the first fault.
Result<std::string> validate_media_type(std::string_view text);

// A file name as it may sit between the quotes of a form part's
// Content-Disposition header: '"', CR and LF are percent-encoded the way
// browsers do, so no name can end the quoted text or start another header;
// NUL, which parsers may take for the end of the line, likewise.
std::string escape_form_filename(std::string_view filename);

// A fresh random boundary: 32 letters and digits from the system's random source.
std::string random_boundary();

// The multipart/form-data body (RFC 7578) for `parts` with `boundary`.
std::string build_multipart_body(std::vector<FormPart> const& parts, std::string_view boundary);

struct MultipartBody {
    std::string content_type; // "multipart/form-data; boundary=..."
    std::string body;
};

// A body with a fresh boundary that occurs in none of the parts' data.
MultipartBody make_multipart(std::vector<FormPart> const& parts);

}
