#pragma once

#include <curl/curl.h>

#include <type_traits>

namespace talvorin::net {

// The libcurl functions the client and the address checks call, from the
// library opened at run time (see SharedLibrary): libcurl and its TLS, LDAP,
// SSH and IDN libraries take about 8 ms to load and relocate, which the first
// window would otherwise wait for before `main`.
struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_dup) url_dup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_strerror) url_strerror;
    decltype(&::curl_free) free;

    // libcurl reads an option's value as a long, a curl_off_t or a pointer
    // (to data or to a function), as the option says. Only those types pass
    // here, so a plain int or a bare nullptr fails to compile instead of
    // reaching libcurl's variadic arguments with the wrong width.
    template<typename Value> CURLcode easy_set(CURL* easy, CURLoption option, Value value) const
    {
        static_assert(is_option_value<Value>, "a long, a curl_off_t or a pointer");
        return easy_setopt(easy, option, value);
    }
    template<typename Value> CURLMcode multi_set(CURLM* multi, CURLMoption option, Value value) const
    {
        static_assert(is_option_value<Value>, "a long, a curl_off_t or a pointer");
        return multi_setopt(multi, option, value);
    }
    template<typename Out> CURLcode easy_info(CURL* easy, CURLINFO info, Out* out) const
    {
        return easy_getinfo(easy, info, out);
    }

    // The variadic originals behind the typed calls above, and the set-up
    // the first call runs.
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_global_init) global_init;

private:
    template<typename Value>
    static constexpr bool is_option_value
        = std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t> || std::is_pointer_v<Value>;
};

// The library, opened and initialised (curl_global_init) on the first call
// from any thread; a call while another thread opens it waits for that one.
// A library that cannot be opened ends the process with the reason: nothing
// the viewer does over the network could work without it, and its package
// depends on it.
CurlLibrary const& curl_library();

}
