/*
 * One acceptor thread gives each accepted socket a thread of its own, which parses a request,
 * calls the handler, records and replies, then starts again until the peer closes, a send fails,
 * the response asks for a cut or the server stops. Socket, request and finished-thread lists are
 * shared under one mutex, but the handler runs outside it, possibly on several threads at once.
 * Destruction interrupts polling, socket calls and timed waits, then joins the threads. It cannot
 * interrupt a handler, so a handler must return by itself and whatever it uses must outlive the
 * server.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the relay's tests and benchmarks:
// one thread per connection, keep-alive, requests answered by a handler that
// returns a canned response (optionally late, with a stalled body, dripped
// byte by byte or cut off before its end). It
// records every request and counts the connections it accepted, so tests can
// see what was really sent and whether connections were reused.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <strings.h>
#include <thread>
#include <utility>
#include <vector>

namespace talvorin::testing {

using TestHeader = std::pair<std::string, std::string>;

// Returns the first match when a name is repeated. The sizes are compared as well, since
// strncasecmp over the name's length would also accept a longer key that merely starts with it.
inline std::optional<std::string> find_header(std::vector<TestHeader> const& headers, std::string_view name)
{
    for (auto const& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    }
    return std::nullopt;
}

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::vector<TestHeader> headers;
    std::string body;
    int connection { 0 }; // 1-based number of the connection it came on

    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
    // Shows duplicates that `header` hides by returning only the first: a name sent twice gives 2,
    // an absent one 0.
    std::size_t header_count(std::string_view name) const
    {
        return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](TestHeader const& h) {
            return h.first.size() == name.size() && strncasecmp(h.first.data(), name.data(), name.size()) == 0;
        }));
    }
};

struct CannedResponse {
    int status { 200 };
    std::vector<TestHeader> headers;
    std::string body;
    std::chrono::milliseconds delay { 0 }; // before anything is sent
    std::chrono::milliseconds body_delay { 0 }; // between the head and the body
    // Misbehaviour: the body goes out one byte at a time, each once this
    // returns (given the byte's index); and/or the connection is closed once
    // this many body bytes are out, the head having announced them all.
    std::function<void(std::size_t)> before_byte;
    // Zero closes right after the head; a count above the body's size sends the whole body, then
    // closes.
    std::optional<std::size_t> close_after;
};

class LoopbackServer {
public:
    using Handler = std::function<CannedResponse(ReceivedRequest const&)>;

    // The socket is already listening when the constructor returns, so a client may connect at
    // once. With `record` false, `requests()` stays empty while connections are still counted.
    explicit LoopbackServer(Handler handler, bool record = true)
        : m_handler(std::move(handler))
        , m_record(record)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port stays zero, so the kernel picks a free one and servers running side by side do
        // not clash; getsockname reads the choice back.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listen, 128) != 0)
            throw std::runtime_error("loopback server: cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            throw std::runtime_error("loopback server: no pipe");
        m_acceptor = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer()
    {
        {
            // Set under the mutex so that a connection being accepted right now is either already
            // in `m_open` and shut down here, or sees `m_stopping` and is closed by the acceptor.
            // The shutdown makes a blocked recv or send return.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            for (int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
        }
        m_stop_cv.notify_all();
        char byte = 1;
        [[maybe_unused]] auto written = ::write(m_wake[1], &byte, 1);
        // The acceptor goes first: it alone adds and removes workers, so after this join the map
        // can be walked without the mutex.
        m_acceptor.join();
        for (auto& [number, worker] : m_workers)
            worker.join();
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    int port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int connections() const { return m_connections.load(); }

    // Hands out a copy, as connection threads may append while the caller reads.
    std::vector<ReceivedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void accept_loop()
    {
        while (true) {
            pollfd fds[2] = { { m_listen, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0)
                continue;
            // The pipe is checked before the listening socket, so waiting connections cannot put
            // off the stop.
            if (fds[1].revents)
                return;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Small writes leave at once instead of being held back to be merged, which matters
            // when a body is dripped byte by byte.
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            int number = ++m_connections;
            // Held until the worker is stored, so the stop check and the entry in `m_open` are one
            // step for the destructor.
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                ::close(fd);
                return;
            }
            // Threads of closed connections are joined as new ones come, so a
            // client that opens a connection per request never runs out of them.
            for (int done : m_finished) {
                auto worker = m_workers.find(done);
                // Joining with the mutex held cannot deadlock: a number gets into `m_finished` in
                // the worker's last locked section, after which it needs the mutex no more.
                worker->second.join();
                m_workers.erase(worker);
            }
            m_finished.clear();
            m_open.push_back(fd);
            m_workers.emplace(number, std::thread([this, fd, number] { serve(fd, number); }));
        }
    }

    // Waits `delay` unless the server stops first; false when it stopped.
    bool wait(std::chrono::milliseconds delay)
    {
        if (delay.count() <= 0)
            return true;
        std::unique_lock lock(m_mutex);
        return !m_stop_cv.wait_for(lock, delay, [this] { return m_stopping; });
    }

    static bool send_all(int fd, std::string_view data)
    {
        while (!data.empty()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone away into an error return instead of a SIGPIPE that would end the test
            // process.
            auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    void serve(int fd, int number)
    {
        // Kept across requests: bytes received beyond the end of one request are the start of the
        // next.
        std::string buffer;
        char chunk[65536];
        while (true) {
            std::size_t head_end;
            while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
                auto got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0)
                    return finish(fd, number);
                buffer.append(chunk, static_cast<std::size_t>(got));
            }
            ReceivedRequest request;
            request.connection = number;
            std::string_view head(buffer.data(), head_end);
            auto line_end = head.find("\r\n");
            std::string_view request_line = head.substr(0, line_end);
            auto first_space = request_line.find(' ');
            auto second_space = request_line.rfind(' ');
            request.method = std::string(request_line.substr(0, first_space));
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters
            // from 4, "/a".
            request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
            std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
            while (at < head.size()) {
                // The head excludes its final blank line, so the last header has no line end to
                // find; min then takes the end of the head, and the step of 2 ends the loop.
                auto end = std::min(head.find("\r\n", at), head.size());
                std::string_view line = head.substr(at, end - at);
                auto colon = line.find(':');
                if (colon != std::string_view::npos) {
                    std::string_view value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ')
                        value.remove_prefix(1);
                    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
                }
                at = end + 2;
            }
            buffer.erase(0, head_end + 4);
            std::size_t body_length = 0;
            if (auto length = request.header("Content-Length"))
                body_length = std::stoul(*length);
            // Part or all of the body may have arrived with the head, so only the shortfall is
            // read.
            while (buffer.size() < body_length) {
                auto got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0)
                    return finish(fd, number);
                buffer.append(chunk, static_cast<std::size_t>(got));
            }
            request.body = buffer.substr(0, body_length);
            buffer.erase(0, body_length);

            CannedResponse response = m_handler(request);
            // Recorded before any delay or sending, so a client that has its response finds the
            // request listed, and so is one abandoned while waiting.
            if (m_record) {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(std::move(request));
            }
            if (!wait(response.delay))
                return finish(fd, number);
            std::string head_out = "HTTP/1.1 " + std::to_string(response.status) + " Relay Test\r\n";
            // A length set by the handler is sent as it stands, even if it differs from the body's
            // size, and no second one is added.
            bool has_length = find_header(response.headers, "Content-Length").has_value();
            for (auto const& [name, value] : response.headers)
                head_out += name + ": " + value + "\r\n";
            if (!has_length)
                head_out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
            head_out += "\r\n";
            if (response.before_byte || response.close_after) {
                std::string_view body = response.body;
                // A 10-byte body with `close_after` 4 is announced as 10 unless the handler set a
                // length, but only 4 bytes go out before the close.
                body = body.substr(0, response.close_after.value_or(body.size()));
                if (!send_all(fd, head_out) || !wait(response.body_delay))
                    return finish(fd, number);
                if (!response.before_byte && !send_all(fd, body))
                    return finish(fd, number);
                for (std::size_t i = 0; response.before_byte && i < body.size(); ++i) {
                    response.before_byte(i);
                    if (!send_all(fd, body.substr(i, 1)))
                        return finish(fd, number);
                }
                if (response.close_after)
                    return finish(fd, number);
            } else if (response.body_delay.count() > 0) {
                // Head and body are sent apart here so that the client can receive the head while
                // the body is still held back.
                if (!send_all(fd, head_out) || !wait(response.body_delay) || !send_all(fd, response.body))
                    return finish(fd, number);
            } else if (!send_all(fd, head_out + response.body)) {
                return finish(fd, number);
            }
        }
    }

    // Removing and closing happen under one lock: once closed, the descriptor's number may be
    // reused, and the destructor must not shut down a stranger's socket.
    void finish(int fd, int number)
    {
        std::lock_guard lock(m_mutex);
        m_open.remove(fd);
        ::close(fd);
        // A thread cannot join itself, so it leaves its number for the acceptor, or at the end the
        // destructor, to join.
        m_finished.push_back(number);
    }

    Handler m_handler;
    bool m_record;
    int m_listen { -1 };
    int m_wake[2] { -1, -1 };
    int m_port { 0 };
    std::atomic<int> m_connections { 0 };
    // Guards `m_stopping`, `m_open`, `m_requests` and `m_finished`.
    mutable std::mutex m_mutex;
    std::condition_variable m_stop_cv;
    bool m_stopping { false };
    std::list<int> m_open;
    std::vector<ReceivedRequest> m_requests;
    std::thread m_acceptor;
    std::map<int, std::thread> m_workers;
    std::vector<int> m_finished;
};

}
