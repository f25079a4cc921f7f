#include "fuzz_input.h"
#include "relay_address.h"

#include "curl_library.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto text = fuzz::as_text(data, size);
    auto stripped = talvorin::strip_trailing_slashes(text);
    fuzz::require(stripped.empty() || stripped.back() != '/');

    auto const suffix = fuzz::split_two(text).second;
    for (std::string const base : { "http://api.example:8787/api/vuvidere", "http://api.example:8787" }) {
        // A relayed request keeps the API base's origin and path prefix and
        // has no dot segment left to climb out of it.
        auto joined = talvorin::relay_address(base, suffix);
        if (joined) {
            fuzz::require(joined->rfind(base, 0) == 0);
            auto path = std::string_view(*joined).substr(0, joined->find('?'));
            fuzz::require(path.find("/../") == std::string_view::npos && path.find("/./") == std::string_view::npos);
            fuzz::require(!path.ends_with("/..") && !path.ends_with("/."));
        }
        // The target handed to the client is that address, also in its parsed
        // form, or the same refusal.
        auto target = talvorin::relay_target(base, suffix);
        fuzz::require(target.ok() == joined.ok());
        if (!target) {
            fuzz::require(target.error().message == joined.error().message);
            continue;
        }
        fuzz::require(target->address == *joined);
        char* sent = nullptr;
        fuzz::require(talvorin::net::curl_library().url_get(target->url.get(), CURLUPART_URL, &sent, 0) == CURLUE_OK);
        fuzz::require(target->address == sent);
        talvorin::net::curl_library().free(sent);
    }

    auto address = talvorin::normalize_address(text);
    if (!address)
        return 0;
    // Ready to send: http(s), nothing that could end the request line or
    // start a header, no fragment.
    fuzz::require(address->rfind("http://", 0) == 0 || address->rfind("https://", 0) == 0);
    for (unsigned char c : *address)
        fuzz::require(c > 0x20 && c < 0x7f);
    fuzz::require(address->find('#') == std::string::npos);
    // Normalising is idempotent.
    auto again = talvorin::normalize_address(*address);
    fuzz::require(again && *again == *address);
    return 0;
}
