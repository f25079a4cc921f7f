#pragma once

#include "extract.h"
#include "result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace talvorin::updater {

// The application is one self-contained directory tree: `root` holds the
// executable `executable_name` and everything it loads.
struct Installation {
    std::filesystem::path root;
    std::string executable_name;

    std::filesystem::path executable() const { return root / executable_name; }
};

// The running installation: the directory of the resolved executable, or the
// TALVORIN_INSTALL_ROOT override where the build honours it. Worked out once,
// on first use, and remembered: after a swap /proc/self/exe names the moved old
// tree (or ends in " (deleted)"), so it must be read before any update.
Result<Installation> current_installation();

// The executable a restart must start: the one in the installation root, which
// after an update is the new version.
std::string installed_executable_path();

// Marks a directory as a whole application tree that an update may replace.
// Without it the executable's directory could be a shared one (~/bin,
// /usr/local/bin, a build directory) whose other files a swap would discard.
inline constexpr char const* kInstallMarker = ".talvorin-install";

// Refuses an installation that an update must not touch: one owned by a package
// manager (under /usr, /bin, /lib, /snap, /nix/store, flatpak …), one without
// the tree marker, one on a read-only file system, or whose directory or parent
// is not writable.
Result<Unit> check_updatable(Installation const& installation);

// Points in the swap at which a test may stop or fail the installer.
enum class SwapStep {
    Extracted, // the new tree is complete beside the installation
    Swapped, // the new tree is in place, the old one beside it
    Cleaned, // the old tree is gone
};
using SwapHook = std::function<Result<Unit>(SwapStep)>;

// Unpacks `archive` beside the installation (same file system), checks that
// the new tree holds the executable and the tree marker, and exchanges the two trees atomically
// (renameat2 RENAME_EXCHANGE), so the root always names a whole tree, old or
// new. Any failure before the old tree is removed restores it.
Result<Unit> install_tree(std::string_view archive, Installation const& installation, ExtractLimits const& limits = {},
    SwapHook const& hook = {});

}
