#pragma once

#include <optional>
#include <string>

#include "http.h"
#include "result.h"

namespace sim {

// The state file of --data-dir: one JSON document, replaced atomically (a new
// file is written and synced, then renamed over the old one), so a crash
// leaves either the old state or the new one, never half of either.
talvorin::Result<std::optional<Json>> read_state(std::string const& directory);
talvorin::Status write_state(std::string const& directory, Json const& state);

}
