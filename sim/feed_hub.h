#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The live feed's bookkeeping, apart from sockets: who is connected with which
// token, and which matches each client follows. The transport gives it a
// sender and a closer; a frame is serialised once and shared by every client.
class FeedHub {
public:
    using ClientId = uint64_t;
    using Frame = std::shared_ptr<std::string const>;
    using Send = std::function<void(ClientId, Frame)>;
    using Close = std::function<void(ClientId)>;

    static constexpr size_t kMaxSubscriptions = 1000;

    void set_transport(Send send, Close close);

    void add(ClientId id, std::string token);
    void remove(ClientId id);
    // Applies one client frame. Frames that are not {"op":"sub"|"unsub","ids":[…]}
    // are dropped. Returns the ids newly subscribed by this frame.
    std::vector<std::string> receive(ClientId id, std::string_view text);

    void publish(std::string const& match_id, Frame frame);
    void send(ClientId id, Frame frame);
    // Tells the client its token was refused and closes it.
    void refuse(ClientId id);
    void close_all();

    size_t client_count() const { return m_clients.size(); }
    size_t subscriber_count(std::string const& match_id) const;
    // Match ids with at least one subscriber, in id order.
    std::vector<std::string> followed() const;
    std::vector<std::pair<ClientId, std::string>> tokens() const;
    uint64_t frames_sent() const { return m_sent; }

    static Frame unauthorized_frame();

private:
    struct Client {
        std::string token;
        std::set<std::string> subscriptions;
    };
    Send m_send;
    Close m_close;
    std::map<ClientId, Client> m_clients;
    std::map<std::string, std::set<ClientId>> m_followers;
    uint64_t m_sent = 0;
};

}
