// Bridge messages as the page sends them: JSON text of {token, cmd, args}
// read the way the shell reads them (token first, nesting bounded before
// parsing, the payload kept as text) and checked against building the whole
// message, written back the way replies and events are, then argument
// decoding and dispatch of the commands that touch no network, keyring or
// process.
#include "args.h"
#include "bridge_message.h"
#include "json_text.h"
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

    auto text = fuzz::as_text(data, size);
    (void)message_token(text);
    auto call = read_bridge_message(text);
    // The same reading as building the whole message would give, the payload
    // apart: refused alike, the same arguments, the payload's text read as
    // the value the message holds there.
    Json whole = nests_deeper_than(text, kMaxMessageNesting) ? Json(Json::value_t::discarded)
                                                             : Json::parse(text, nullptr, false);
    auto cmd = whole.is_object() ? whole.find("cmd") : whole.end();
    fuzz::require(call.ok() == (whole.is_object() && cmd != whole.end() && cmd->is_string()));
    if (!call)
        return 0;
    auto found = whole.find("args");
    Json expected = found == whole.end() || found->is_null() ? Json::object() : std::move(*found);
    bool has_payload = expected.is_object() && expected.contains("payload");
    fuzz::require(call->payload.has_value() == has_payload);
    if (has_payload) {
        fuzz::require(Json::parse(*call->payload, nullptr, false) == expected["payload"]);
        expected.erase("payload");
    }
    fuzz::require(call->args == expected);
    // What the shell writes is JSON that reads back as the same value.
    auto written = to_json_text(call->args);
    fuzz::require(Json::parse(written, nullptr, false) == call->args);
    Json const& args = call->args;
    for (auto const* key : { "method", "path", "token", "body", "account", "value" }) {
        (void)required_text(args, "fuzz", key);
        (void)optional_text(args, "fuzz", key);
    }
    std::string name = call->cmd;
    if (name != "get_endpoints")
        name = "unknown_" + name;
    int replies = 0;
    dispatcher.dispatch(CallContext { "main" }, name, args, [&](Result<Json>) { ++replies; });
    // Every call is answered exactly once, synchronously for these commands.
    fuzz::require(replies == 1);
    return 0;
}
