#pragma once

#include "command.h"

#include <functional>

namespace talvorin {

// Runs blocking work off the main thread: one job at a time, in the order the
// jobs were given, on one thread kept for the life of the process. Each job's
// outcome is handed to its reply on the GTK main context, so replies come in
// the same order and the windows stay responsive while a job waits.
void run_in_order(std::function<Result<Json>()> work, Reply reply);

}
