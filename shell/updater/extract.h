#pragma once

#include "result.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace talvorin::updater {

// Bounds on what one update archive may unpack to.
struct ExtractLimits {
    std::uint64_t max_total_bytes { 1ull << 30 }; // uncompressed file contents
    std::uint64_t max_entries { 50'000 };
    std::size_t max_path_length { 1024 };
};

// Unpacks a gzip-compressed tar archive into the empty directory `destination`.
// Refused (with the entry named): absolute paths, ".." components, symbolic
// links whose target is absolute or leaves the tree, hard links to anything but
// a regular file unpacked earlier from the same archive, device files, fifos and
// sockets, duplicate entries, writing through a link, and archives beyond
// `limits`. Files get at most rwxr-xr-x; owners are never restored. On failure
// the destination may hold a partial tree: the caller discards it.
Result<Unit> extract_archive(
    std::string_view archive, std::filesystem::path const& destination, ExtractLimits const& limits = {});

// Checks every symbolic link of the tree that will be installed, `installed`
// (the unpacked directory itself or its single top-level directory), against
// that tree: a link whose target climbs above `installed` would point outside
// the installation once the tree takes its place. Names the entry as the
// archive does, relative to `unpacked`.
Result<Unit> check_links_inside(std::filesystem::path const& unpacked, std::filesystem::path const& installed);

}
