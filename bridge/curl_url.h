#pragma once

#include <curl/curl.h>

#include <memory>

namespace talvorin::net {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// An address held by libcurl's URL parser.
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

}
