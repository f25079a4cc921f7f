#pragma once

#include "command.h"

#include <functional>
#include <string_view>
#include <vector>

namespace talvorin {

// Routes a bridge call to one of the seven commands by name. Synchronous
// commands finish before `dispatch` returns; asynchronous ones start their work
// and reply later. Every call gets exactly one reply.
class Dispatcher {
public:
    explicit Dispatcher(std::vector<CommandEntry> commands);

    bool handles(std::string_view name) const;

    // Unknown names reject with "command {name} not found". A command that
    // throws is answered with "{name}: {what}" instead of taking the shell down.
    void dispatch(CallContext const& context, std::string_view name, Json const& args, Reply reply) const;

private:
    std::vector<CommandEntry> m_commands;
};

// The three command tables joined: endpoints, relay, credential store.
std::vector<CommandEntry> all_commands(std::function<void()> request_exit);

// Wraps a reply so that only its first call is delivered.
Reply reply_once(Reply reply);

}
