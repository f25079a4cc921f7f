#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct FormPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string data;
};

// The boundary of a "multipart/form-data" content type, or nullopt.
std::optional<std::string> multipart_boundary(std::string_view content_type);
// The parts of a multipart/form-data body (RFC 7578); nullopt when malformed.
std::optional<std::vector<FormPart>> parse_multipart(std::string_view body, std::string_view boundary);

}
