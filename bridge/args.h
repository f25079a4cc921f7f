#pragma once

#include "command.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvorin {

// The bridge's argument rules: a required text that is missing rejects with
// "command {command} missing required key {key}"; a value of the wrong JSON type
// rejects with "invalid args `{key}` for command `{command}`: {reason}". A text
// argument that may be null may also be left out.

inline std::string json_type_name(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

inline Error invalid_args(std::string_view command, std::string_view key, std::string_view reason)
{
    return Error { "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason) };
}

inline Result<std::string> required_text(Json const& args, std::string_view command, std::string_view key)
{
    if (!args.is_object() || !args.contains(key))
        return Error { "command " + std::string(command) + " missing required key " + std::string(key) };
    auto const& value = args.at(key);
    if (!value.is_string())
        return invalid_args(command, key, "invalid type: " + json_type_name(value) + ", expected a string");
    return value.get<std::string>();
}

inline Result<std::optional<std::string>> optional_text(Json const& args, std::string_view command, std::string_view key)
{
    if (!args.is_object() || !args.contains(key) || args.at(key).is_null())
        return std::optional<std::string> {};
    auto const& value = args.at(key);
    if (!value.is_string())
        return invalid_args(command, key, "invalid type: " + json_type_name(value) + ", expected a string");
    return std::optional<std::string> { value.get<std::string>() };
}

}
