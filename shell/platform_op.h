#pragma once

#include "command.h"

#include <functional>
#include <string>
#include <vector>

namespace talvorin {

// What a platform operation (`family.operation`) knows about its caller.
struct OpContext {
    std::string window_label;
    // Delivers an application event to the calling page only (the updater's
    // download progress). Safe to call on the main thread while the page lives.
    std::function<void(std::string const& event, Json const& payload)> emit_to_caller;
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
