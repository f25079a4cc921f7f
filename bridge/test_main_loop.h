#pragma once

// Runs the GTK main context in tests until a completion arrives, the way the
// app's main loop would deliver it.

#include "result.h"

#include <glib.h>

#include <chrono>
#include <memory>
#include <optional>

namespace talvorin::testing {

// Iterates the default main context until `done()` holds or `limit` passes;
// true when it held.
template<typename Done> bool spin_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    bool expired = false;
    guint timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(timer);
    return done();
}

// Starts an operation that reports once through a callback and waits for it.
template<typename T, typename Start>
std::optional<T> await_callback(Start start, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    // Shared, so a completion that comes after the limit lands safely.
    auto outcome = std::make_shared<std::optional<T>>();
    start([outcome](T value) { outcome->emplace(std::move(value)); });
    spin_until([&] { return outcome->has_value(); }, limit);
    return *outcome;
}

}
