#pragma once

#include "platform_op.h"

#include <vector>

namespace talvorin {

class App;

// The shell's own platform operations (app, event, window, webview, opener,
// process families). The permission table decides who may call them.
std::vector<PlatformOp> shell_operations(App& app);

}
