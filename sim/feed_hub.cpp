/*
 * Tracks which connected clients follow which matches and passes frames to them through the two
 * callbacks given to set_transport. Each subscription is held twice, in the client's own set and
 * in the followers of the match, and receive and remove change both sides together. publish goes
 * through the followers of one match, while send addresses one client. Until a send callback is
 * set, frames are dropped and not counted.
 */
#include "feed_hub.h"

#include "http.h"

namespace sim {

void FeedHub::set_transport(Send send, Close close)
{
    m_send = std::move(send);
    m_close = std::move(close);
}

void FeedHub::add(ClientId id, std::string token) { m_clients[id] = Client { std::move(token), {} }; }

void FeedHub::remove(ClientId id)
{
    auto it = m_clients.find(id);
    if (it == m_clients.end())
        return;
    // The client's own set names the matches to visit, so the other matches need no search.
    for (auto const& match : it->second.subscriptions) {
        auto f = m_followers.find(match);
        if (f != m_followers.end()) {
            f->second.erase(id);
            // A match without followers is erased, which keeps followed() to matches that somebody
            // still wants.
            if (f->second.empty())
                m_followers.erase(f);
        }
    }
    m_clients.erase(it);
}

// Returns only the matches newly followed through this frame; a repeated sub or an unsub adds
// nothing. Unknown clients and malformed frames are ignored without a reply.
std::vector<std::string> FeedHub::receive(ClientId id, std::string_view text)
{
    std::vector<std::string> added;
    auto client = m_clients.find(id);
    if (client == m_clients.end())
        return added;
    // Parses with exceptions off, so broken text gives a discarded value instead of a throw.
    auto frame = Json::parse(text, nullptr, false);
    if (frame.is_discarded() || !frame.is_object())
        return added;
    auto op = text_field(frame, "op");
    auto ids = frame.find("ids");
    if (!op || (*op != "sub" && *op != "unsub") || ids == frame.end() || !ids->is_array())
        return added;
    auto& subs = client->second.subscriptions;
    for (auto const& raw : *ids) {
        std::string match;
        if (raw.is_string())
            match = raw.get<std::string>();
        else if (raw.is_number_integer())
            match = std::to_string(raw.get<int64_t>());
        else
            continue;
        if (match.empty() || match.size() > 64)
            continue;
        if (*op == "sub") {
            // At the limit further ids are skipped one by one; the subscriptions already held
            // stay.
            if (subs.size() >= kMaxSubscriptions || !subs.insert(match).second)
                continue;
            m_followers[match].insert(id);
            added.push_back(match);
        } else if (subs.erase(match)) {
            auto f = m_followers.find(match);
            if (f != m_followers.end()) {
                f->second.erase(id);
                if (f->second.empty())
                    m_followers.erase(f);
            }
        }
    }
    return added;
}

void FeedHub::publish(std::string const& match_id, Frame frame)
{
    auto f = m_followers.find(match_id);
    if (f == m_followers.end() || !m_send)
        return;
    for (auto id : f->second) {
        // The frame is shared, so all followers get the same text without copies of it.
        m_send(id, frame);
        ++m_sent;
    }
}

void FeedHub::send(ClientId id, Frame frame)
{
    if (m_send && m_clients.count(id)) {
        m_send(id, std::move(frame));
        ++m_sent;
    }
}

FeedHub::Frame FeedHub::unauthorized_frame()
{
    static Frame const frame = std::make_shared<std::string const>(R"({"error":"unauthorized"})");
    return frame;
}

void FeedHub::refuse(ClientId id)
{
    // The order matters: send needs the client still registered, and the notice has to go out
    // before the connection closes.
    send(id, unauthorized_frame());
    if (m_close)
        m_close(id);
    remove(id);
}

void FeedHub::close_all()
{
    // The ids are copied first because remove erases from m_clients, which must not happen while
    // looping over it.
    std::vector<ClientId> ids;
    for (auto const& [id, client] : m_clients)
        ids.push_back(id);
    for (auto id : ids) {
        if (m_close)
            m_close(id);
        remove(id);
    }
}

size_t FeedHub::subscriber_count(std::string const& match_id) const
{
    auto f = m_followers.find(match_id);
    return f == m_followers.end() ? 0 : f->second.size();
}

std::vector<std::string> FeedHub::followed() const
{
    std::vector<std::string> out;
    out.reserve(m_followers.size());
    for (auto const& [match_id, clients] : m_followers)
        out.push_back(match_id);
    return out;
}

std::vector<std::pair<FeedHub::ClientId, std::string>> FeedHub::tokens() const
{
    std::vector<std::pair<ClientId, std::string>> out;
    for (auto const& [id, client] : m_clients)
        out.emplace_back(id, client.token);
    return out;
}

}
