#pragma once

#include "command.h"

#include <chrono>
#include <functional>

namespace talvorin {

// Runs blocking work off the main thread: one job at a time, in the order the
// jobs were given. Each job's outcome is handed to its reply on the GTK main
// context, so replies come in the same order and the windows stay responsive
// while a job waits.
//
// A job that has not finished `limit` after it was given is answered with
// `timeout_error` and its outcome, should it ever come, is dropped. The thread
// stuck in it is left behind and a fresh one takes the jobs after it: a
// blocking call that ignores its own cancellation (libsecret waiting on an
// unlock prompt does) must not hold up every later call.
void run_in_order(
    std::function<Result<Json>()> work, Reply reply, std::chrono::milliseconds limit, Error timeout_error);

}
