#pragma once

#include "command.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

// What a platform operation (`family.operation`) knows about its caller.
struct OpContext {
    std::string window_label;
    // Delivers an application event to the calling page only (the updater's
    // download progress). Safe to call on the main thread while the page lives.
    std::function<void(std::string const& event, Json const& payload)> emit_to_caller;
    // The JSON text of the call's "payload" argument, which `args` leaves out
    // (an event's payload, passed on as the page sent it); valid only while
    // the handler runs.
    std::optional<std::string_view> payload {};
};

using OpHandler = std::function<void(OpContext const&, Json const& args, Reply reply)>;

struct PlatformOp {
    std::string name; // e.g. "updater.check"
    OpHandler handler;
};

// Operations of the updater plugin: updater.check, updater.download_and_install,
// resources.close.
std::vector<PlatformOp> updater_operations();

}
