#pragma once

// Numbers the page passes to platform operations. Each is checked against its
// range before it reaches GTK or libcurl (a cast of an unchecked double is
// undefined behaviour, and a time-out of 0 means "no limit" to libcurl);
// anything else is refused with the bridge's argument error:
// "invalid args `{key}` for command `{op}`: invalid value: …, expected …".
//
// | Argument            | Operations                                     | Accepted                         |
// |---------------------|------------------------------------------------|----------------------------------|
// | timeout             | updater.check                                  | whole milliseconds, 1 … 600000   |
// | width, height       | webview.create_window                          | 1 … 16384 logical pixels         |
// | minWidth, minHeight | webview.create_window                          | 0 … 16384 logical pixels         |
// | x, y                | webview.create_window                          | −16384 … 16384 logical pixels    |
// | handler             | event.listen, event.unlisten                   | whole number, 0 … 2^53 − 1       |
// | rid                 | updater.download_and_install, resources.close  | whole number, 0 … 2^53 − 1       |
//
// Pixel values may be fractional (logical pixels) and are rounded to the
// nearest whole pixel; the others must be whole numbers.

#include "args.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin {

inline constexpr std::int64_t kMaxSafeInteger = (std::int64_t { 1 } << 53) - 1;
inline constexpr std::int64_t kMaxTimeoutMs = 600'000;
inline constexpr int kMaxWindowPixels = 16'384;

namespace detail {

    inline Error out_of_range(std::string_view op, std::string_view key, Json const& value, std::string_view kind,
        long long min, long long max)
    {
        return invalid_args(op, key,
            "invalid value: " + json_type_name(value) + ", expected " + std::string(kind) + " from "
                + std::to_string(min) + " to " + std::to_string(max));
    }

    // The value as a double when it is a JSON number within [min, max].
    inline std::optional<double> within(Json const& value, double min, double max)
    {
        double number = value.get<double>();
        if (!(number >= min && number <= max)) // NaN and infinities fail too
            return std::nullopt;
        return number;
    }

}

// A whole number within [min, max]. `value` must be a JSON number.
inline Result<std::int64_t> whole_number_in_range(
    Json const& value, std::string_view op, std::string_view key, std::int64_t min, std::int64_t max)
{
    if (!value.is_number())
        return invalid_args(op, key, "invalid type: " + json_type_name(value) + ", expected an integer");
    // Unsigned and signed integers are compared as integers: a double would round 2^53 + 1.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (max >= 0 && number <= static_cast<std::uint64_t>(max) && static_cast<std::int64_t>(number) >= min)
            return static_cast<std::int64_t>(number);
    } else if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number >= min && number <= max)
            return number;
    } else if (auto number = detail::within(value, double(min), double(max)); number && std::trunc(*number) == *number) {
        return static_cast<std::int64_t>(*number);
    }
    return detail::out_of_range(op, key, value, "an integer", min, max);
}

inline Result<std::int64_t> required_whole_number(
    Json const& args, std::string_view op, std::string_view key, std::int64_t min, std::int64_t max)
{
    if (!args.is_object() || !args.contains(key))
        return Error { "command " + std::string(op) + " missing required key " + std::string(key) };
    return whole_number_in_range(args.at(key), op, key, min, max);
}

// Left out or null: nullopt.
inline Result<std::optional<std::int64_t>> optional_whole_number(
    Json const& args, std::string_view op, std::string_view key, std::int64_t min, std::int64_t max)
{
    if (!args.is_object() || !args.contains(key) || args.at(key).is_null())
        return std::optional<std::int64_t> {};
    auto number = whole_number_in_range(args.at(key), op, key, min, max);
    if (!number)
        return number.error();
    return std::optional<std::int64_t> { *number };
}

// A length or position in logical pixels within [min, max], rounded to the
// nearest pixel. Left out or null: nullopt.
inline Result<std::optional<int>> optional_pixels(
    Json const& args, std::string_view op, std::string_view key, int min, int max)
{
    if (!args.is_object() || !args.contains(key) || args.at(key).is_null())
        return std::optional<int> {};
    auto const& value = args.at(key);
    if (!value.is_number())
        return invalid_args(op, key, "invalid type: " + json_type_name(value) + ", expected a number");
    auto number = detail::within(value, min, max);
    if (!number)
        return detail::out_of_range(op, key, value, "a number", min, max);
    return std::optional<int> { static_cast<int>(std::lround(*number)) };
}

}
