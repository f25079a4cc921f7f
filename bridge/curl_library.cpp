/*
 * Fills one process-wide table of libcurl function pointers at run time and hands it out by const
 * reference. The first request for the table binds each pointer by name, checks the result, then
 * runs libcurl's global set-up. Later requests get the same table, and a failure on the way ends
 * the process.
 */
#include "curl_library.h"

#include "shared_library.h"

#include <cstdio>
#include <cstdlib>

namespace talvorin::net {

namespace {

    // Never returns, so open_curl needs no error path and no half-filled table can reach a caller.
    [[noreturn]] void fail(std::string const& reason)
    {
        std::fprintf(stderr, "http client: %s\n", reason.c_str());
        std::abort();
    }

    CurlLibrary open_curl()
    {
        SharedLibrary library("libcurl.so.4");
        // The empty braces null every pointer first. A function added to CurlLibrary needs its own
        // bind line below, or its member stays null.
        CurlLibrary curl {};
        TALVORIN_BIND(library, curl.easy_init, curl_easy_init);
        TALVORIN_BIND(library, curl.easy_reset, curl_easy_reset);
        TALVORIN_BIND(library, curl.easy_cleanup, curl_easy_cleanup);
        TALVORIN_BIND(library, curl.easy_strerror, curl_easy_strerror);
        TALVORIN_BIND(library, curl.multi_init, curl_multi_init);
        TALVORIN_BIND(library, curl.multi_cleanup, curl_multi_cleanup);
        TALVORIN_BIND(library, curl.multi_add_handle, curl_multi_add_handle);
        TALVORIN_BIND(library, curl.multi_remove_handle, curl_multi_remove_handle);
        TALVORIN_BIND(library, curl.multi_info_read, curl_multi_info_read);
        TALVORIN_BIND(library, curl.multi_socket_action, curl_multi_socket_action);
        TALVORIN_BIND(library, curl.multi_strerror, curl_multi_strerror);
        TALVORIN_BIND(library, curl.slist_append, curl_slist_append);
        TALVORIN_BIND(library, curl.slist_free_all, curl_slist_free_all);
        TALVORIN_BIND(library, curl.url, curl_url);
        TALVORIN_BIND(library, curl.url_cleanup, curl_url_cleanup);
        TALVORIN_BIND(library, curl.url_dup, curl_url_dup);
        TALVORIN_BIND(library, curl.url_set, curl_url_set);
        TALVORIN_BIND(library, curl.url_get, curl_url_get);
        TALVORIN_BIND(library, curl.url_strerror, curl_url_strerror);
        TALVORIN_BIND(library, curl.free, curl_free);
        TALVORIN_BIND(library, curl.global_init, curl_global_init);
        TALVORIN_BIND(library, curl.easy_setopt, curl_easy_setopt);
        TALVORIN_BIND(library, curl.multi_setopt, curl_multi_setopt);
        TALVORIN_BIND(library, curl.easy_getinfo, curl_easy_getinfo);
        // Checked before global_init, the first call made through a bound pointer.
        if (auto bound = library.status(); !bound)
            fail(bound.error().message);
        // Runs once, inside the static's initialiser, so it comes before any call made through the
        // returned table.
        if (CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            fail(std::string("cannot initialise libcurl: ") + curl.easy_strerror(code));
        return curl;
    }

}

CurlLibrary const& curl_library()
{
    // A function-local static: the first caller opens it, and C++ makes any
    // other caller wait until that has finished.
    static CurlLibrary const curl = open_curl();
    return curl;
}

}
