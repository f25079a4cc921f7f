#include "bridge_message.h"

#include "json_text.h"

namespace talvorin {

std::optional<std::string_view> message_token(std::string_view text)
{
    constexpr std::string_view kStart = R"({"token":")";
    if (!text.starts_with(kStart))
        return std::nullopt;
    auto rest = text.substr(kStart.size());
    // With the rest reading 0a1b","cmd" this finds index 4. A closing quote as the last character
    // still leaves end + 1 within range, so substr gives an empty view instead of throwing.
    auto end = rest.find_first_of("\"\\");
    // Tokens are plain hex: an escape means this is not one of ours.
    if (end == std::string_view::npos || rest[end] != '"' || rest.substr(end + 1, 1) != ",")
        return std::nullopt;
    // The view points into `text` and must not outlive it.
    return rest.substr(0, end);
}

bool same_token(std::string_view given, std::string_view secret)
{
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

Result<BridgeCall> read_bridge_message(std::string_view text)
{
    if (nests_deeper_than(text, kMaxMessageNesting))
        return Error { "bridge: message refused: arguments nest deeper than " + std::to_string(kMaxMessageNesting)
            + " levels" };
    // Where the payload is means something only once the whole text is known
    // to be JSON; a message without one is simply built.
    auto args_text = member_text(text, "args");
    auto payload = args_text ? member_text(*args_text, "payload") : std::nullopt;
    Json message;
    if (payload) {
        if (!Json::accept(text))
            return Error { "bridge: malformed message" };
        // The rest of the message is small: built with null in the payload's place.
        auto at = static_cast<std::size_t>(payload->data() - text.data());
        std::string rest;
        rest.reserve(text.size() - payload->size() + 4);
        rest.append(text.substr(0, at)).append("null").append(text.substr(at + payload->size()));
        message = Json::parse(rest, nullptr, false);
    } else {
        message = Json::parse(text, nullptr, false);
    }
    if (!message.is_object())
        return Error { "bridge: malformed message" };
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string())
        return Error { "bridge: malformed message" };
    BridgeCall call { cmd->get<std::string>(), Json::object(), payload };
    if (auto args = message.find("args"); args != message.end() && !args->is_null())
        call.args = std::move(*args); // moved, never copied: a copy would recurse over page data
    if (payload)
        call.args.erase("payload");
    return call;
}

}
