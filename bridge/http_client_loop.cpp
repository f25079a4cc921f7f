#include "http_client_loop.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace talvorin::net {

struct MultiDriver::Source {
    GSource base;
    MultiDriver* driver;
};

namespace {

    gushort watched_conditions(int what)
    {
        int conditions = 0;
        if (what & CURL_POLL_IN)
            conditions |= G_IO_IN;
        if (what & CURL_POLL_OUT)
            conditions |= G_IO_OUT;
        return static_cast<gushort>(conditions);
    }

    int curl_events(gushort ready)
    {
        int events = 0;
        // A hang-up is read as the end of the stream.
        if (ready & (G_IO_IN | G_IO_HUP))
            events |= CURL_CSELECT_IN;
        if (ready & G_IO_OUT)
            events |= CURL_CSELECT_OUT;
        if (ready & (G_IO_ERR | G_IO_NVAL))
            events |= CURL_CSELECT_ERR;
        return events;
    }

}

MultiDriver::MultiDriver(CURLM* multi, GMainContext* context, std::function<void()> after_work)
    : m_multi(multi)
    , m_after_work(std::move(after_work))
{
    static GSourceFuncs funcs = { prepare, check, dispatch, nullptr, nullptr, nullptr };
    m_source = g_source_new(&funcs, sizeof(Source));
    reinterpret_cast<Source*>(m_source)->driver = this;
    g_source_set_name(m_source, "http client");
    g_source_set_priority(m_source, G_PRIORITY_DEFAULT);
    // GLib takes a source's descriptors out of the poll set while it is being
    // dispatched and puts them back after, waking the loop for one more, empty
    // iteration each time. This source keeps them and guards re-entry itself.
    g_source_set_can_recurse(m_source, TRUE);
    g_source_attach(m_source, context);

    auto const& curl = curl_library();
    curl.multi_set(m_multi, CURLMOPT_SOCKETFUNCTION, on_socket);
    curl.multi_set(m_multi, CURLMOPT_SOCKETDATA, this);
    curl.multi_set(m_multi, CURLMOPT_TIMERFUNCTION, on_timer);
    curl.multi_set(m_multi, CURLMOPT_TIMERDATA, this);
}

MultiDriver::~MultiDriver()
{
    g_source_destroy(m_source);
    g_source_unref(m_source);
}

void MultiDriver::adopt(CURL* easy)
{
    auto const& curl = curl_library();
    curl.easy_set(easy, CURLOPT_SOCKOPTFUNCTION, on_socket_opened);
    curl.easy_set(easy, CURLOPT_SOCKOPTDATA, this);
    curl.easy_set(easy, CURLOPT_CLOSESOCKETFUNCTION, on_socket_closing);
    curl.easy_set(easy, CURLOPT_CLOSESOCKETDATA, this);
}

void MultiDriver::attach(Watch& watch)
{
    if (m_polling && !watch.attached) {
        g_source_add_poll(m_source, &watch.poll);
        watch.attached = true;
    }
}

void MultiDriver::detach(Watch& watch)
{
    if (watch.attached) {
        g_source_remove_poll(m_source, &watch.poll);
        watch.attached = false;
    }
    watch.poll.revents = 0;
}

void MultiDriver::forget(curl_socket_t fd)
{
    if (auto watched = m_watched.find(fd); watched != m_watched.end()) {
        detach(watched->second);
        m_watched.erase(watched);
    }
}

int MultiDriver::on_socket(CURL*, curl_socket_t fd, int what, void* data, void*)
{
    auto* self = static_cast<MultiDriver*>(data);
    if (what == CURL_POLL_REMOVE) {
        auto watched = self->m_watched.find(fd);
        if (watched == self->m_watched.end())
            return 0;
        if (self->m_connections.contains(fd)) {
            // Most likely kept for the next request: polled for nothing (GLib
            // reads the changed mask at its next iteration) until it is needed
            // again or closed.
            watched->second.poll.events = 0;
            watched->second.poll.revents = 0;
        } else {
            self->forget(fd);
        }
        return 0;
    }
    auto& watch = self->m_watched[fd];
    watch.poll.fd = fd;
    watch.poll.events = watched_conditions(what);
    self->attach(watch);
    return 0;
}

int MultiDriver::on_timer(CURLM*, long timeout_ms, void* data)
{
    auto* self = static_cast<MultiDriver*>(data);
    // -1 stops the timer; 0 asks for a turn as soon as possible, which must not
    // happen inside this callback.
    self->m_due = timeout_ms < 0 ? -1 : g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
    return 0;
}

int MultiDriver::on_socket_opened(void* data, curl_socket_t fd, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN)
        static_cast<MultiDriver*>(data)->m_connections.insert(fd);
    return CURL_SOCKOPT_OK;
}

int MultiDriver::on_socket_closing(void* data, curl_socket_t fd)
{
    auto* self = static_cast<MultiDriver*>(data);
    // Out of the poll set before the number can be handed out again.
    self->forget(fd);
    self->m_connections.erase(fd);
    // Its readiness this turn must not reach a new socket given the same number.
    for (auto& ready : self->m_ready)
        if (ready.first == fd)
            ready.second = 0;
    return ::close(fd);
}

bool MultiDriver::due() const { return m_woken || (m_due >= 0 && m_due <= g_source_get_time(m_source)); }

gboolean MultiDriver::prepare(GSource* source, gint* timeout)
{
    auto* self = reinterpret_cast<Source*>(source)->driver;
    *timeout = -1;
    if (self->m_turning) {
        // A main loop run from inside a turn (by a completion): this source
        // sits it out, its sockets out of the poll set so they cannot spin it.
        if (self->m_polling) {
            for (auto& [fd, watch] : self->m_watched)
                self->detach(watch);
            self->m_polling = false;
        }
        return FALSE;
    }
    if (self->due()) {
        *timeout = 0;
        return TRUE;
    }
    if (self->m_due >= 0) {
        gint64 wait_us = self->m_due - g_source_get_time(source);
        *timeout = static_cast<gint>(std::min<gint64>((wait_us + 999) / 1000, INT_MAX));
    }
    return FALSE;
}

gboolean MultiDriver::check(GSource* source)
{
    auto* self = reinterpret_cast<Source*>(source)->driver;
    if (self->m_turning)
        return FALSE;
    if (self->due())
        return TRUE;
    return std::any_of(self->m_watched.begin(), self->m_watched.end(),
        [](auto const& entry) { return entry.second.poll.revents != 0; });
}

gboolean MultiDriver::dispatch(GSource* source, GSourceFunc, gpointer)
{
    reinterpret_cast<Source*>(source)->driver->turn();
    return G_SOURCE_CONTINUE;
}

void MultiDriver::act(curl_socket_t fd, int events)
{
    // libcurl 7.88 bounds its connection cache by every connection, in use or
    // not, so a fixed bound closes finished connections while others are still
    // busy (with 16 in flight and a bound of 8, most requests would connect
    // afresh). The bound grows with the transfers under way instead: one that
    // finishes here returns its connection while the others running before
    // this action still hold theirs (one transfer per HTTP/1.1 connection).
    if (m_idle_bound > 0)
        curl_library().multi_set(m_multi, CURLMOPT_MAXCONNECTS, std::max(m_idle_bound, m_running + m_idle_bound - 1));
    curl_library().multi_socket_action(m_multi, fd, events, &m_running);
}

void MultiDriver::turn()
{
    m_turning = true;
    m_woken = false;
    // Readiness is read first: acting on one socket may make libcurl drop
    // others. A kept connection that reports anything (the server hung up)
    // leaves the poll set; libcurl finds it dead if it tries it again.
    m_ready.clear();
    std::vector<curl_socket_t> dropped;
    for (auto& [fd, watch] : m_watched) {
        if (!watch.poll.revents)
            continue;
        if (watch.poll.events)
            m_ready.emplace_back(fd, curl_events(watch.poll.revents));
        else
            dropped.push_back(fd);
        watch.poll.revents = 0;
    }
    for (curl_socket_t fd : dropped)
        forget(fd);
    // Finished transfers are handed over after each action, so the requests
    // their completions start take up the connections just freed before the
    // next action can find them idle and over the bound.
    bool acted = false;
    if (m_due >= 0 && m_due <= g_source_get_time(m_source)) {
        m_due = -1;
        act(CURL_SOCKET_TIMEOUT, 0);
        m_after_work();
        acted = true;
    }
    for (std::size_t i = 0; i < m_ready.size(); ++i) {
        auto [fd, events] = m_ready[i];
        if (!events)
            continue; // closed since the turn began
        act(fd, events);
        m_after_work();
        acted = true;
    }
    if (!acted)
        m_after_work();
    m_turning = false;
    if (!m_polling) {
        m_polling = true;
        for (auto& [fd, watch] : m_watched)
            attach(watch);
    }
}

}
