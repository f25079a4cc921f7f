#pragma once

#include "gobject_ptr.h"

#include <jsc/jsc.h>

#include <string>
#include <string_view>

namespace talvorin::testing {

// JavaScriptCore, the web view's own engine, without a web view: tests run
// the scripts the shell writes in it.
class ScriptEngine {
public:
    ScriptEngine() = default;
    ScriptEngine(ScriptEngine const&) = delete;
    ScriptEngine& operator=(ScriptEngine const&) = delete;

    // Evaluates a script as a classic script of the global scope; its
    // completion value as text (String(value), embedded NULs kept), or
    // "exception: " and the message of what it threw.
    std::string run(std::string_view script)
    {
        GObjectPtr<JSCValue> value(jsc_context_evaluate(m_context.get(), script.data(), gssize(script.size())));
        if (JSCException* exception = jsc_context_get_exception(m_context.get())) {
            std::string message = std::string("exception: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(m_context.get());
            return message;
        }
        GBytes* bytes = jsc_value_to_string_as_bytes(value.get());
        gsize size = 0;
        auto const* data = static_cast<char const*>(g_bytes_get_data(bytes, &size));
        std::string text(data ? data : "", size);
        g_bytes_unref(bytes);
        return text;
    }

private:
    GObjectPtr<JSCContext> m_context { jsc_context_new() };
};

}
