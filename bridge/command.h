#pragma once

#include "result.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace talvorin {

// Insertion-ordered, so replies keep their keys in the documented order.
using Json = nlohmann::ordered_json;

// Delivers a command's outcome to the calling page, exactly once, on the GTK
// main thread. A success resolves the page's promise with the JSON value; an
// error rejects it with the error's text.
using Reply = std::function<void(Result<Json>)>;

// Who is calling: the label of the window whose top frame sent the message.
struct CallContext {
    std::string window_label;
};

enum class Execution {
    Sync,  // runs to completion on the main thread before the handler returns
    Async, // starts work elsewhere and replies later on the main thread
};

using CommandHandler = std::function<void(CallContext const&, Json const& args, Reply reply)>;

struct CommandEntry {
    std::string name;
    Execution execution;
    CommandHandler handler;
};

}
