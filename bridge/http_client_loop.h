#pragma once

#include <curl/curl.h>
#include <glib.h>

#include <functional>
#include <unordered_map>

namespace talvorin::net {

// Drives a libcurl multi handle from a GLib main context: the sockets libcurl
// asks to watch and the one timer it asks for become a single GSource, so
// transfers make progress whenever that context is iterated, on the thread
// iterating it, with no thread of their own. After every turn in which libcurl
// did some work, `after_work` runs, outside any libcurl call, so it may read
// finished transfers and add or remove handles.
class MultiDriver {
public:
    MultiDriver(CURLM* multi, GMainContext* context, std::function<void()> after_work);
    ~MultiDriver();

    // Asks for a turn at the main loop's next iteration, for work that was
    // done outside one.
    void wake();

    MultiDriver(MultiDriver const&) = delete;
    MultiDriver& operator=(MultiDriver const&) = delete;

private:
    struct Source;

    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socket_data);
    static int on_timer(CURLM* multi, long timeout_ms, void* self);
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);

    void turn();

    CURLM* m_multi;
    std::function<void()> m_after_work;
    GSource* m_source { nullptr };
    std::unordered_map<curl_socket_t, gpointer> m_watched; // socket -> its GLib tag
};

}
