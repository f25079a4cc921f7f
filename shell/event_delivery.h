#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// The script that hands an application event to a page's bridge receiver.
// `payload_json` is the payload's JSON text; `source` is the label of the
// window that sent the event.
std::string delivery_script(std::string_view source, std::string_view event, std::string_view payload_json);

}
