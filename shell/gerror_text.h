#pragma once

#include <glib.h>

#include <string>

namespace talvorin {

// The message of a GLib error, which it frees; "unknown error" when there is none.
inline std::string take_error_message(GError* error)
{
    std::string text = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

}
