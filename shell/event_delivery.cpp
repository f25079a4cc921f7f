#include "event_delivery.h"

#include "json_text.h"

namespace talvorin {

std::string delivery_script(std::string_view source, std::string_view event, std::string_view payload_json)
{
    std::string script = "window.__shell&&window.__shell.__deliver({\"event\":";
    script += to_json_text(Json(event));
    script += ",\"payload\":";
    script += payload_json;
    script += ",\"source\":";
    script += to_json_text(Json(source));
    script += "});";
    return script;
}

}
