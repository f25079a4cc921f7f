#pragma once

#include <functional>

namespace sim {

class App;

// Serves the app on 127.0.0.1:`port` (0: any free port) from one I/O thread:
// HTTP/1.1 with keep-alive, the WebSocket feed at /ws/feed, and a timer that
// moves the simulation on. Calls `on_listening` with the bound port, then runs
// until SIGINT or SIGTERM. Returns the process exit status.
int run_server(App& app, int port, double tick_seconds, std::function<void(int)> const& on_listening);

}
