#pragma once

#include "result.h"

#include <string>

namespace talvorin {

// The file path the running executable was started from, read at the first
// call (main makes it before anything can update the installation): after an
// update exchanges the installation tree, that path holds the new executable.
// A " (deleted)" suffix is dropped. "" when the path cannot be read.
std::string executable_path();

// Remembers the environment as the process was started, for the new process a
// restart starts: main calls it before it sets variables of its own.
void keep_start_environment();

// Starts a new, independent process of the application from executable_path()
// with no arguments; standard streams are inherited, the environment is the
// one this process was started with (once kept) and nobody waits for it.
Status start_new_instance();

}
