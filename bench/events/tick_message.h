#pragma once

#include <cstddef>
#include <string>

namespace talvorin::bench {

// The board's "live://tick" as the page's bridge sends it: the JSON text of
// {token, cmd: "event.emit", args: {event, payload}} with `matches` widget
// records (names in two scripts, the score as a JSON text, a quarter of them
// with odds lines), built the same way every time.
std::string tick_message(std::size_t matches, std::string const& token);

}
