#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// What the shell knows about the document a web view committed: its address
// and the response it was loaded from.
struct CommittedDocument {
    std::string uri;
    unsigned status { 0 }; // the server's status; 0 for pages WebKit makes itself
    std::string media_type;
};

// Whether a committed document is the interface: a markup document on our
// origin that a server actually answered (our document server; in
// development builds the dev server). The address alone proves nothing:
// WebKit's error page for a failed load is committed under the failing
// address, with no status. A style sheet or script of the store shown as a
// text document is not the interface either.
bool is_interface_document(CommittedDocument const& document, std::string_view origin);

}
