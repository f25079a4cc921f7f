#pragma once

#include "result.h"

#include <string>

namespace talvorin {

// The file path the running executable was started from, read at the first
// call (main makes it before anything can update the installation): after an
// update exchanges the installation tree, that path holds the new executable.
// A " (deleted)" suffix is dropped. "" when the path cannot be read.
std::string executable_path();

// Starts a new, independent process of the application from executable_path()
// with no arguments; standard streams and the environment are inherited and
// nobody waits for it.
Status start_new_instance();

}
