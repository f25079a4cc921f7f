// The only translation unit that instantiates Boost.Beast.
#include "server.h"

#include <utility> // before Asio: its awaitable header misses it on newer compilers

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <iostream>
#include <memory>
#include <unordered_map>

#include "app.h"

namespace sim {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// Accepts TCP connections on one I/O thread, reads HTTP requests one after another and hands them
// to the app, or turns the connection into a feed session when it asks for a WebSocket upgrade on
// /ws/feed. A session is kept alive by the shared pointer inside its pending handlers and goes
// away once none is left. The app reaches feed clients through two callbacks that look the session
// up by id in a shared map. Handlers run one at a time, so the map and the session flags need no
// lock; a handler that blocks holds up every connection and the tick.
constexpr size_t kBodyLimit = 4 * 1024 * 1024;
constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kFrameLimit = 64 * 1024;
constexpr size_t kQueueLimit = 20000; // frames waiting for a slow client before it is dropped
// Set once before a request is read and not renewed for the reply, so one minute covers the wait,
// the request and the answer.
constexpr auto kIdle = std::chrono::seconds(60);

class FeedSession;

// Lives on the stack of run_server, and sessions hold a reference to it. The io_context is
// declared before it and so destroyed after it, together with handlers still pending and the
// sessions they own: session destructors must not touch it.
struct Shared {
    App& app;
    // Weak pointers, so that the map does not keep a session alive after its last operation has
    // ended.
    std::unordered_map<FeedHub::ClientId, std::weak_ptr<FeedSession>> feeds;
    FeedHub::ClientId next_id = 1;
};

// One WebSocket client. A read loop and a write loop run side by side; the front of the queue is
// the frame being sent. Closing goes in stages: m_closing refuses new frames, m_finished marks
// that the close handshake has begun, and m_gone that the app has been told.
class FeedSession : public std::enable_shared_from_this<FeedSession> {
public:
    FeedSession(tcp::socket socket, Shared& shared, FeedHub::ClientId id)
        : m_ws(std::move(socket))
        , m_shared(shared)
        , m_id(id)
    {
    }

    void start(http::request<http::string_body> request, std::string token)
    {
        // The WebSocket layer brings its own handshake and idle timeouts, which take over from the
        // deadline the HTTP session switched off.
        m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        m_ws.read_message_max(kFrameLimit);
        m_ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "talvorin-sim"); }));
        // The upgrade request has already been read by the HTTP session, so it is passed in
        // instead of being read from the socket again.
        m_ws.async_accept(request, [self = shared_from_this(), token = std::move(token)](beast::error_code ec) {
            if (ec)
                return;
            // Must come before feed_open: enqueue drops frames while m_open is false, and the
            // transport finds the session through the map.
            self->m_open = true;
            self->m_shared.feeds[self->m_id] = self;
            if (!self->m_shared.app.feed_open(self->m_id, token)) {
                // The order matters, since enqueue refuses frames once close has been called. The
                // write is then under way, so close just sets its flag and the handshake starts
                // after this frame has gone out.
                self->enqueue(FeedHub::unauthorized_frame());
                self->close();
            }
            self->read();
        });
    }

    void enqueue(FeedHub::Frame frame)
    {
        if (!m_open || m_closing)
            return;
        // The frame that finds 20000 waiting is discarded and starts the close; those already
        // queued are still written first.
        if (m_queue.size() >= kQueueLimit) {
            close();
            return;
        }
        m_queue.push_back(std::move(frame));
        // Beast allows one write at a time on a stream. If one is running, its handler will pick
        // this frame up.
        if (!m_writing)
            write();
    }

    // Closes once what is queued has gone out.
    void close()
    {
        m_closing = true;
        if (!m_writing)
            finish();
    }

private:
    void read()
    {
        // Reading continues while the session closes, so that errors and the peer's close are
        // noticed, but messages no longer reach the app.
        m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) {
                self->gone();
                return;
            }
            // Binary frames are not part of the protocol: dropped like malformed text.
            if (self->m_ws.got_text() && !self->m_closing)
                self->m_shared.app.feed_text(self->m_id, beast::buffers_to_string(self->m_buffer.data()));
            // Empties the buffer, since the next message would otherwise be appended to this one.
            self->m_buffer.consume(self->m_buffer.size());
            self->read();
        });
    }

    void write()
    {
        m_writing = true;
        // The handler holds on to the frame because net::buffer merely refers to its bytes. The
        // frame also stays in the queue until it is sent, so the queue limit counts it.
        auto frame = m_queue.front();
        m_ws.text(true);
        m_ws.async_write(net::buffer(*frame), [self = shared_from_this(), frame](beast::error_code ec, size_t) {
            self->m_writing = false;
            if (ec) {
                self->gone();
                return;
            }
            // With A and B queued, A's handler removes A and writes B; B's handler removes B,
            // finds the queue empty and, if close was called meanwhile, starts the handshake.
            self->m_queue.pop_front();
            if (!self->m_queue.empty())
                self->write();
            else if (self->m_closing)
                self->finish();
        });
    }

    void finish()
    {
        // close can be called repeatedly, but the handshake may be started just once, and not
        // before the accept or after the connection is gone.
        if (m_finished || !m_open)
            return;
        m_finished = true;
        m_queue.clear();
        m_ws.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) { self->gone(); });
    }

    void gone()
    {
        // Several handlers can report the same end, for example the close handler and the read
        // that fails because of it. The first one unregisters the client and tells the app; the
        // rest do nothing.
        if (m_gone)
            return;
        m_gone = true;
        m_open = false;
        m_shared.feeds.erase(m_id);
        m_shared.app.feed_closed(m_id);
    }

    websocket::stream<beast::tcp_stream> m_ws;
    beast::flat_buffer m_buffer;
    Shared& m_shared;
    FeedHub::ClientId m_id;
    std::deque<FeedHub::Frame> m_queue;
    bool m_open = false;
    bool m_writing = false;
    bool m_closing = false;
    bool m_finished = false;
    bool m_gone = false;
};

// One HTTP connection, handled as a cycle of read, on_read and reply. The next read starts after
// the reply is written, so requests on a connection do not overlap.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, Shared& shared)
        : m_stream(std::move(socket))
        , m_shared(shared)
    {
        beast::error_code ec;
        // The peer may have disconnected already. The error form avoids an exception, and an
        // unknown address counts as not loopback.
        auto peer = m_stream.socket().remote_endpoint(ec);
        m_loopback = !ec && peer.address().is_loopback();
    }

    void read()
    {
        // A parser serves a single message, so a new one is built for each request and its limits
        // are set again. m_buffer is kept, as it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->body_limit(kBodyLimit);
        m_parser->header_limit(kHeaderLimit);
        m_stream.expires_after(kIdle);
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, size_t) {
            self->on_read(ec);
        });
    }

private:
    void on_read(beast::error_code ec)
    {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof) {
            shutdown();
            return;
        }
        // Tested before the general error below, which would answer 400. m_drain has to be set
        // before the reply, because shutdown reads it afterwards. The connection cannot be kept:
        // the unread body would be parsed as the next request.
        if (ec == http::error::body_limit) {
            m_drain = true;
            reply(plain(413, "application/json; charset=utf-8",
                      R"({"code":413,"message":"请求体过大","data":null})"),
                11, false);
            return;
        }
        if (ec == http::error::header_limit) {
            reply(plain(431, "text/plain", "request header fields too large\n"), 11, false);
            return;
        }
        if (ec) {
            reply(plain(400, "text/plain", "bad request\n"), 11, false);
            return;
        }
        auto request = m_parser->release();
        std::string target(request.target());
        // "/ws/feed?token=abc" splits into "/ws/feed" and "token=abc". Without a question mark
        // find gives npos, and substr then takes the whole target as the path.
        auto question = target.find('?');
        std::string path = target.substr(0, question);
        std::string query = question == std::string::npos ? "" : target.substr(question + 1);

        // Upgrades are settled here and do not reach App::handle. The refusals are ordinary HTTP
        // replies, since the handshake has not happened yet.
        if (websocket::is_upgrade(request)) {
            if (path != "/ws/feed") {
                reply(plain(404, "text/plain", "not found\n"), request.version(), false);
                return;
            }
            if (m_shared.app.feed_refused()) {
                reply(plain(503, "text/plain", "feed unavailable\n"), request.version(), false);
                return;
            }
            auto params = parse_query(query);
            auto token = params.count("token") ? params["token"] : std::string();
            // The deadline set in read must not outlast the hand-over. Once the socket is released
            // this session starts nothing more, so it ends when the handler returns.
            m_stream.expires_never();
            auto session
                = std::make_shared<FeedSession>(m_stream.release_socket(), m_shared, m_shared.next_id++);
            session->start(std::move(request), std::move(token));
            return;
        }

        HttpRequest mine;
        mine.method = std::string(request.method_string());
        mine.path = path;
        mine.query = query;
        mine.body = std::move(request.body());
        mine.content_type = std::string(request[http::field::content_type]);
        mine.authorization = std::string(request[http::field::authorization]);
        mine.from_loopback = m_loopback;
        HttpResponse response;
        try {
            response = m_shared.app.handle(mine);
        } catch (std::exception const&) {
            // A handler fault answers this one request; the service keeps running.
            response = fail(500, codes::kInternal, "服务内部错误");
        }
        reply(std::move(response), request.version(), request.keep_alive());
    }

    void reply(HttpResponse response, unsigned version, bool keep_alive)
    {
        // Shared with the write handler, because async_write needs the message to stay alive until
        // it completes.
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(version);
        res->result(static_cast<unsigned>(response.status));
        res->set(http::field::server, "talvorin-sim");
        if (response.status != 204)
            res->set(http::field::content_type, response.content_type);
        // Comes after the defaults, and set replaces a field of the same name, so the app's
        // headers win over those above.
        for (auto const& [name, value] : response.headers)
            res->set(name, value);
        res->body() = std::move(response.body);
        res->keep_alive(keep_alive);
        // Derives the Content-Length from the body, so it must follow the body assignment.
        res->prepare_payload();
        http::async_write(m_stream, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
            if (ec || !res->keep_alive()) {
                self->shutdown();
                return;
            }
            self->read();
        });
    }

    void shutdown()
    {
        beast::error_code ec;
        // Closes the sending side alone, leaving the client able to read the answer. An error is
        // ignored, as the peer may have left already.
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (m_drain)
            drain();
    }

    // After refusing an oversized body, read and discard the rest for a while
    // so the client sees the answer instead of a reset connection.
    void drain()
    {
        m_drain = false;
        // Each read gets a fresh ten seconds. The end of the stream, an error or the timeout stops
        // the loop and lets the session go.
        m_stream.expires_after(std::chrono::seconds(10));
        m_discard.resize(64 * 1024);
        m_stream.async_read_some(net::buffer(m_discard), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (!ec) {
                self->m_drain = true;
                self->drain();
            }
        });
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    Shared& m_shared;
    std::optional<http::request_parser<http::string_body>> m_parser;
    bool m_loopback = false;
    bool m_drain = false;
    std::vector<char> m_discard;
};

void accept(tcp::acceptor& acceptor, Shared& shared)
{
    // Waits for one connection and then calls itself for the next, also after a failed accept.
    // Both references must outlive the io_context run.
    acceptor.async_accept([&acceptor, &shared](beast::error_code ec, tcp::socket socket) {
        if (!ec)
            std::make_shared<HttpSession>(std::move(socket), shared)->read();
        if (acceptor.is_open())
            accept(acceptor, shared);
    });
}

void schedule_tick(net::steady_timer& timer, App& app, std::chrono::milliseconds period)
{
    // Set again only after tick has returned, so ticks do not pile up: with a period of 1 s and a
    // tick of 200 ms they start about 1.2 s apart.
    timer.expires_after(period);
    timer.async_wait([&timer, &app, period](beast::error_code ec) {
        if (ec)
            return;
        app.tick();
        schedule_tick(timer, app, period);
    });
}

}

int run_server(App& app, int port, double tick_seconds, std::function<void(int)> const& on_listening)
{
    net::io_context ioc { 1 };
    Shared shared { app, {}, 1 };
    // A client may vanish while the app still knows its id, so an unknown id or an expired session
    // is quietly ignored.
    app.feed().set_transport(
        [&shared](FeedHub::ClientId id, FeedHub::Frame frame) {
            auto it = shared.feeds.find(id);
            if (it != shared.feeds.end())
                if (auto session = it->second.lock())
                    session->enqueue(std::move(frame));
        },
        [&shared](FeedHub::ClientId id) {
            auto it = shared.feeds.find(id);
            if (it != shared.feeds.end())
                if (auto session = it->second.lock())
                    session->close();
        });

    tcp::acceptor acceptor(ioc);
    beast::error_code ec;
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    // Each step runs only if the one before succeeded, so ec keeps the first failure for the
    // message. On failure on_listening is not called.
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        std::cerr << "talvorin-sim: listen on 127.0.0.1:" << port << ": " << ec.message() << "\n";
        return 1;
    }
    // Read back from the socket because port 0 lets the system choose; the public base needs the
    // real number.
    int bound = acceptor.local_endpoint().port();
    app.set_public_base("http://127.0.0.1:" + std::to_string(bound));
    // The socket is already listening, so a client that connects from now on waits in the backlog
    // until the loop runs.
    on_listening(bound);

    accept(acceptor, shared);
    net::steady_timer ticker(ioc);
    auto period = std::chrono::milliseconds(static_cast<int64_t>(tick_seconds * 1000));
    schedule_tick(ticker, app, period);
    net::signal_set signals(ioc, SIGINT, SIGTERM);
    // Stopping makes run return without waiting for open connections, whose pending handlers are
    // destroyed with the io_context.
    signals.async_wait([&](beast::error_code, int) { ioc.stop(); });
    ioc.run();
    return 0;
}

}
