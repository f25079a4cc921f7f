// Bridge messages as the page sends them: JSON text of {token, cmd, args},
// then argument decoding and dispatch of the commands that touch no network,
// keyring or process.
#include "args.h"
#include "commands.h"
#include "dispatcher.h"
#include "fuzz_input.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace talvorin;
    static Dispatcher const dispatcher = [] {
        auto commands = endpoint_commands([] {});
        std::erase_if(commands, [](CommandEntry const& entry) { return entry.name != "get_endpoints"; });
        return Dispatcher(std::move(commands));
    }();

    auto message = Json::parse(fuzz::as_text(data, size), nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return 0;
    Json args = message.contains("args") ? message["args"] : Json::object();
    for (auto const* key : { "method", "path", "token", "body", "account", "value" }) {
        (void)required_text(args, "fuzz", key);
        (void)optional_text(args, "fuzz", key);
    }
    std::string name = message.contains("cmd") && message["cmd"].is_string() ? message["cmd"].get<std::string>() : "";
    if (name != "get_endpoints")
        name = "unknown_" + name;
    int replies = 0;
    dispatcher.dispatch(CallContext { "main" }, name, args, [&](Result<Json>) { ++replies; });
    // Every call is answered exactly once, synchronously for these commands.
    fuzz::require(replies == 1);
    return 0;
}
