#pragma once

#include "manifest.h"

#include <optional>
#include <string>

namespace talvorin::updater {

// The updater settings built into this executable: endpoint "{update base}/
// manifest.json", insecure transport permitted (the endpoint is plain http),
// the minisign public key, the package kind, require-signed-version on, the
// running version and this machine's target. Builds that honour overrides
// read TALVORIN_UPDATE_BASE and TALVORIN_UPDATER_PUBKEY (Base64 of the key
// file, or a path to it) from the environment.
UpdaterSettings built_in_settings();

// The update base taken from the environment (TALVORIN_UPDATE_BASE, trailing
// "/" removed) in builds that honour overrides, so the shell can tell the page
// where to fetch the policy document; none otherwise.
std::optional<std::string> update_base_override();

}
