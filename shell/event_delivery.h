#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// The script that hands an application event to a page's bridge receiver:
// the JSON text of {event, payload, source} as one string literal, which the
// receiver parses. `payload_json` is the payload's JSON text (valid JSON);
// `source` is the label of the window that sent the event.
std::string delivery_script(std::string_view source, std::string_view event, std::string_view payload_json);

}
