#include "event_delivery.h"

#include "js_string_literal.h"
#include "json_text.h"

namespace talvorin {

std::string delivery_script(std::string_view source, std::string_view event, std::string_view payload_json)
{
    // The message goes over as JSON text in one string literal, which the
    // bridge parses: JavaScriptCore reads a long string and parses JSON much
    // faster than it compiles the same data as an object literal.
    std::string message = "{\"event\":" + to_json_text(Json(event)) + ",\"payload\":";
    message += payload_json;
    message += ",\"source\":" + to_json_text(Json(source)) + "}";
    std::string script = "window.__shell&&window.__shell.__deliver(";
    script.reserve(script.size() + message.size() + 16);
    append_js_string_literal(script, message);
    script += ");";
    return script;
}

}
