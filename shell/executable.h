#pragma once

#include "result.h"

#include <string>

namespace talvorin {

// The file path of the running executable. After an update replaces the
// installation, /proc/self/exe names the removed old file ("… (deleted)"); the
// path without that suffix is where the new executable now lives. "" when the
// path cannot be read.
std::string executable_path();

// Starts a new, independent process of the application from executable_path()
// with no arguments; standard streams and the environment are inherited and
// nobody waits for it.
Status start_new_instance();

}
