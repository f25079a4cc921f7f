#include "http_client_loop.h"

#include <utility>
#include <vector>

namespace talvorin::net {

struct MultiDriver::Source {
    GSource base;
    MultiDriver* driver;
};

namespace {

    GIOCondition watched_conditions(int what)
    {
        int conditions = G_IO_ERR | G_IO_HUP;
        if (what & CURL_POLL_IN)
            conditions |= G_IO_IN;
        if (what & CURL_POLL_OUT)
            conditions |= G_IO_OUT;
        return static_cast<GIOCondition>(conditions);
    }

    int curl_events(GIOCondition ready)
    {
        int events = 0;
        // A hang-up is read as the end of the stream.
        if (ready & (G_IO_IN | G_IO_HUP))
            events |= CURL_CSELECT_IN;
        if (ready & G_IO_OUT)
            events |= CURL_CSELECT_OUT;
        if (ready & G_IO_ERR)
            events |= CURL_CSELECT_ERR;
        return events;
    }

}

MultiDriver::MultiDriver(CURLM* multi, GMainContext* context, std::function<void()> after_work)
    : m_multi(multi)
    , m_after_work(std::move(after_work))
{
    // No prepare or check of its own: GLib wakes the source when one of its
    // sockets is ready or its ready time (libcurl's timer) has come.
    static GSourceFuncs funcs = { nullptr, nullptr, dispatch, nullptr, nullptr, nullptr };
    m_source = g_source_new(&funcs, sizeof(Source));
    reinterpret_cast<Source*>(m_source)->driver = this;
    g_source_set_name(m_source, "http client");
    g_source_set_priority(m_source, G_PRIORITY_DEFAULT);
    g_source_attach(m_source, context);

    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, on_socket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, on_timer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

MultiDriver::~MultiDriver()
{
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
    g_source_destroy(m_source);
    g_source_unref(m_source);
}

void MultiDriver::wake() { g_source_set_ready_time(m_source, 0); }

int MultiDriver::on_socket(CURL*, curl_socket_t fd, int what, void* data, void*)
{
    auto* self = static_cast<MultiDriver*>(data);
    auto watched = self->m_watched.find(fd);
    if (what == CURL_POLL_REMOVE) {
        if (watched != self->m_watched.end()) {
            g_source_remove_unix_fd(self->m_source, watched->second);
            self->m_watched.erase(watched);
        }
    } else if (watched != self->m_watched.end()) {
        g_source_modify_unix_fd(self->m_source, watched->second, watched_conditions(what));
    } else {
        self->m_watched.emplace(fd, g_source_add_unix_fd(self->m_source, fd, watched_conditions(what)));
    }
    return 0;
}

int MultiDriver::on_timer(CURLM*, long timeout_ms, void* data)
{
    auto* self = static_cast<MultiDriver*>(data);
    // -1 stops the timer; 0 asks for a turn as soon as possible, which must not
    // happen inside this callback.
    g_source_set_ready_time(self->m_source, timeout_ms < 0 ? -1 : g_get_monotonic_time() + timeout_ms * 1000);
    return 0;
}

gboolean MultiDriver::dispatch(GSource* source, GSourceFunc, gpointer)
{
    reinterpret_cast<Source*>(source)->driver->turn();
    return G_SOURCE_CONTINUE;
}

void MultiDriver::turn()
{
    // Readiness is read first: acting on one socket may make libcurl drop
    // others, and with them their tags.
    std::vector<std::pair<curl_socket_t, int>> ready;
    for (auto const& [fd, tag] : m_watched) {
        if (int events = curl_events(g_source_query_unix_fd(m_source, tag)))
            ready.emplace_back(fd, events);
    }
    gint64 due = g_source_get_ready_time(m_source);
    bool timer_due = due >= 0 && due <= g_source_get_time(m_source);
    int running = 0;
    if (timer_due) {
        // A ready time keeps the source ready until it is changed.
        g_source_set_ready_time(m_source, -1);
        curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    for (auto [fd, events] : ready)
        curl_multi_socket_action(m_multi, fd, events, &running);
    m_after_work();
}

}
