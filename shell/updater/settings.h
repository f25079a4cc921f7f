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

// The update base named by TALVORIN_UPDATE_BASE (without trailing "/") in
// builds that honour overrides; none otherwise. The shell admits its origin in
// the content policy and tells the page, which fetches the policy document
// beside the manifest.
std::optional<std::string> update_base_override();

}
