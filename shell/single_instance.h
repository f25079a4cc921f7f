#pragma once

#include <functional>
#include <string>

namespace talvorin {

// One running app per desktop session. The running process owns the bus name
// "com.talvorin.viewer" on the session bus and answers the standard
// org.freedesktop.Application.Activate; a later start asks it to bring its main
// window forward and ends instead of opening a second set of windows (which
// would run a second board, widget and payment confirmations against the same
// stored records).
//
// A restart (app_restart, process.restart) starts the new process before the
// old one has gone: the old one answers that it is ending, and the new one
// waits until the name is free, then takes over.
struct InstanceHooks {
    // True once this process is on its way out.
    std::function<bool()> ending;
    // Brings the main window forward; `startup_id` is the starting process's
    // desktop start-up id or activation token ("" when it had none).
    std::function<void(std::string const& startup_id)> present;
};

enum class InstanceRole {
    Primary, // this process owns the name and runs the app
    Secondary, // another process runs the app and has been asked to come forward
    Unguarded, // no session bus (or it failed): this process runs without the guard
};

struct InstanceClaim {
    InstanceRole role;
    std::string note; // why the guard is off, for Unguarded
};

// Claims the name, waiting (at most `wait_ms`) while a running instance that
// is ending still holds it. When `take_over_only` is set, a running instance
// is never asked to come forward: this process runs unguarded instead (a
// WebDriver session must drive its own process). The hooks are called on the
// main thread from the default main context, for the life of the process.
InstanceClaim claim_instance(InstanceHooks hooks, bool take_over_only, int wait_ms = 20000);

}
