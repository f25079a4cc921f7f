#pragma once

#include "command.h"

#include <functional>
#include <vector>

namespace talvorin {

// The seven bridge commands, by the file that implements them. The dispatcher
// joins these tables; every window may call every command.

// get_endpoints, app_restart. `request_exit` asks the shell's event loop to end
// with status 0 (app_restart calls it after starting the new process).
std::vector<CommandEntry> endpoint_commands(std::function<void()> request_exit);

// api_request, upload_avatar (asynchronous; replies arrive on the main thread).
std::vector<CommandEntry> relay_commands();

// token_store, token_load, token_clear on the platform's credential store
// (asynchronous, handled one at a time in arrival order).
std::vector<CommandEntry> credential_commands();

}
