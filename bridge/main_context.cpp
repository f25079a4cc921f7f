#include "main_context.h"

#include <glib.h>

namespace talvorin {

void post_to_main(std::function<void()> work)
{
    // An idle source rather than g_main_context_invoke, which would run the
    // work inline whenever the context happens to be free. Sources of equal
    // priority run in the order they were attached.
    auto* boxed = new std::function<void()>(std::move(work));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}
