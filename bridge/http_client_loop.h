#pragma once

#include "curl_library.h"
#include <glib.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace talvorin::net {

// Drives a libcurl multi handle from a GLib main context: the sockets libcurl
// asks to watch and the one timer it asks for become a single GSource, so
// transfers make progress whenever that context is iterated, on the thread
// iterating it, with no thread of their own. After each action libcurl takes
// in a turn (once in a turn that had none), `after_work` runs, outside any
// libcurl call, so it may read finished transfers and add or remove handles.
//
// Call everything on the thread that iterates the context. Nothing here wakes
// that thread: a change made between two iterations is read by the next one.
// Clean the multi handle up before destroying the driver, which hears of the
// connections closed then.
class MultiDriver {
public:
    MultiDriver(CURLM* multi, GMainContext* context, std::function<void()> after_work);
    ~MultiDriver();

    // Hooks an easy handle's connections into the driver; call it for every
    // handle before adding it to the multi handle (after curl_easy_reset too).
    void adopt(CURL* easy);

    // Asks for a turn at the main loop's next iteration, for work that was
    // done outside one.
    void wake() { m_woken = true; }

    // Keeps at most `idle` finished connections open for reuse, however many
    // transfers are under way; 0 leaves libcurl's own cache bound.
    void keep_idle_connections(long idle) { m_idle_bound = idle; }

    // libcurl acts on one socket, or on its timer with CURL_SOCKET_TIMEOUT.
    void act(curl_socket_t fd, int events);

    MultiDriver(MultiDriver const&) = delete;
    MultiDriver& operator=(MultiDriver const&) = delete;

private:
    struct Source;
    struct Watch {
        GPollFD poll {};
        bool attached { false };
    };

    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socket_data);
    static int on_timer(CURLM* multi, long timeout_ms, void* self);
    static int on_socket_opened(void* self, curl_socket_t fd, curlsocktype purpose);
    static int on_socket_closing(void* self, curl_socket_t fd);
    static gboolean prepare(GSource* source, gint* timeout);
    static gboolean check(GSource* source);
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);

    bool due() const;
    void turn();
    void attach(Watch& watch);
    void detach(Watch& watch);
    void forget(curl_socket_t fd);

    CURLM* m_multi;
    std::function<void()> m_after_work;
    GSource* m_source { nullptr };
    // Every socket in the poll set, by descriptor. A connection libcurl keeps
    // for reuse stays in it with no events asked for, so a request on a kept
    // connection changes no GLib state; it leaves when libcurl closes it.
    std::unordered_map<curl_socket_t, Watch> m_watched;
    std::unordered_set<curl_socket_t> m_connections; // sockets libcurl opened to connect
    std::vector<std::pair<curl_socket_t, int>> m_ready; // reused from turn to turn
    long m_idle_bound { 0 };
    int m_running { 0 }; // transfers libcurl still ran after the last action
    gint64 m_due { -1 }; // libcurl's timer, monotonic microseconds; -1 when off
    bool m_woken { false };
    bool m_turning { false };
    bool m_polling { true }; // false while a nested main loop runs inside a turn
};

}
