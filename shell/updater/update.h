#pragma once

#include "install.h"
#include "manifest.h"
#include "result.h"

#include <string_view>

namespace talvorin::updater {

// Checks a downloaded archive against the release's signature with the
// built-in key, and the signed version against the release's version when the
// settings require it. Nothing is written.
Result<Unit> verify_download(Release const& release, UpdaterSettings const& settings, std::string_view archive);

// Verifies, then installs the archive into `installation`. Nothing touches the
// installation unless verification passed.
Result<Unit> install_release(Release const& release, UpdaterSettings const& settings, std::string_view archive,
    Installation const& installation, ExtractLimits const& limits = {}, SwapHook const& hook = {});

}
