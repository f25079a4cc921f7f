/*
 * Looks a command up by name in a list fixed at construction, runs its handler with the caller's
 * context, and turns an unknown name or a thrown exception into an error reply. The list is built
 * by joining three tables, and each reply is wrapped first so that repeated calls on it have no
 * effect.
 */
#include "dispatcher.h"

#include "commands.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace talvorin {

Dispatcher::Dispatcher(std::vector<CommandEntry> commands)
    : m_commands(std::move(commands))
{
}

bool Dispatcher::handles(std::string_view name) const
{
    return std::any_of(m_commands.begin(), m_commands.end(), [&](auto const& entry) { return entry.name == name; });
}

void Dispatcher::dispatch(CallContext const& context, std::string_view name, Json const& args, Reply reply) const
{
    // Wrapped before the handler runs: a command that replies and then throws has used up the
    // reply, so the catch blocks below add nothing.
    reply = reply_once(std::move(reply));
    auto entry = std::find_if(m_commands.begin(), m_commands.end(), [&](auto const& e) { return e.name == name; });
    if (entry == m_commands.end()) {
        reply(Error { "command " + std::string(name) + " not found" });
        return;
    }
    try {
        entry->handler(context, args, reply);
    } catch (std::exception const& e) {
        reply(make_error(std::string(name), e.what()));
    } catch (...) {
        reply(make_error(std::string(name), "unexpected failure"));
    }
}

std::vector<CommandEntry> all_commands(std::function<void()> request_exit)
{
    std::vector<CommandEntry> commands = endpoint_commands(std::move(request_exit));
    for (auto&& table : { relay_commands(), credential_commands() })
        commands.insert(commands.end(), table.begin(), table.end());
    return commands;
}

Reply reply_once(Reply reply)
{
    // Shared, because copies of the wrapper must see one flag.
    auto delivered = std::make_shared<bool>(false);
    return [delivered, reply = std::move(reply)](Result<Json> outcome) {
        if (*delivered)
            return;
        *delivered = true;
        reply(std::move(outcome));
    };
}

}
