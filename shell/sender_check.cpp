/*
 * Judges a committed document by its address, origin, server status and media type together.
 */
#include "sender_check.h"

#include "content_policy.h"

namespace talvorin {

bool is_interface_document(CommittedDocument const& document, std::string_view origin)
{
    return !document.uri.empty() && origin_of(document.uri) == origin && document.status == 200
        && document.media_type == "text/html";
}

}
