#include "fuzz_input.h"
#include "multipart.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace talvorin::net;
    auto [media_type, filename] = fuzz::split_two(fuzz::as_text(data, size));
    auto type = validate_media_type(media_type);
    // An accepted media type can never break out of its header line.
    if (type)
        fuzz::require(type->find_first_of("\r\n") == std::string::npos);
    // The file name sits inside a quoted header parameter.
    auto escaped = escape_form_filename(filename);
    fuzz::require(escaped.find_first_of("\r\n\"") == std::string::npos);

    auto body = make_multipart({ FormPart {
        "file", std::string(filename), type ? *type : std::string("application/octet-stream"), std::string(media_type) } });
    auto boundary = body.content_type.substr(body.content_type.find('=') + 1);
    // The boundary occurs in no part's data, so the body ends where it says.
    fuzz::require(!boundary.empty() && media_type.find(boundary) == std::string_view::npos);
    return 0;
}
