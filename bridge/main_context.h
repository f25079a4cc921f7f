#pragma once

#include <functional>

namespace talvorin {

// Runs `work` on the GTK main context (g_main_context_default), from any
// thread. It is always dispatched by the thread iterating that context, never
// inline; works posted with this run in the order they were posted, and the
// closure is destroyed there too, so it may own main-thread objects.
void post_to_main(std::function<void()> work);

}
