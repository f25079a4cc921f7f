#pragma once

#include "curl_library.h"

#include <memory>

namespace talvorin::net {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_library().url_cleanup(url); }
};

// An address held by libcurl's URL parser.
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

}
