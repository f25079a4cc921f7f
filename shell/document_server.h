#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace talvorin {

// Serves the compiled-in interface on talvorin://localhost/ with the lookup and
// fallback rules of the document store; markup documents carry `policy` as
// their Content-Security-Policy header.
void register_document_server(WebKitWebContext* context, std::string policy);

}
