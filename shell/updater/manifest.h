#pragma once

#include "result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin::updater {

// What the updater is configured with (built-in; see settings.h).
struct UpdaterSettings {
    std::string endpoint; // the one manifest address
    bool insecure_transport_permitted { false };
    std::string public_key; // Base64 of the minisign public-key file
    std::optional<std::string> package_kind;
    bool require_signed_version { true };
    std::string current_version;
    std::string os; // "linux"
    std::string arch; // "x86_64", "aarch64", …
};

// An update offered by the manifest for this target.
struct Release {
    std::string version; // normalised semantic version
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature; // Base64 of the signature file
};

inline constexpr std::string_view kInsecureEndpoint
    = "The configured updater endpoint must use a secure protocol like `https`.";

// Refuses a plain-http address unless insecure transport is permitted, and
// anything that is not http(s) at all.
Result<Unit> check_transport(std::string_view url, bool insecure_transport_permitted);

// Target keys to look up, most specific first: "{os}-{arch}-{kind}" when the
// package records its kind, then "{os}-{arch}".
std::vector<std::string> target_keys(UpdaterSettings const& settings);

// Reads the manifest. None when its version is not greater than the running
// one; an error with the updater's text when the manifest is unusable.
Result<std::optional<Release>> evaluate_manifest(std::string_view body, UpdaterSettings const& settings);

}
