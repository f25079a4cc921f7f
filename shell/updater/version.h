#pragma once

#include "result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin::updater {

// A semantic version (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]). Ordering follows
// semantic-version precedence: build metadata is ignored, a pre-release sorts
// below its release, pre-release identifiers compare numerically or as text.
struct SemVer {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> prerelease;
    std::string build;

    std::string to_string() const;
};

std::strong_ordering compare(SemVer const& a, SemVer const& b);
inline bool operator<(SemVer const& a, SemVer const& b) { return compare(a, b) < 0; }
inline bool operator>(SemVer const& a, SemVer const& b) { return compare(a, b) > 0; }

// Parses a version text; leading "v" characters are ignored ("v1.2.3").
Result<SemVer> parse_semver(std::string_view text);

// Checks an RFC 3339 date-time ("2026-12-14T09:30:00Z", "…+08:00", fractions
// allowed). The error is a plain description of what is wrong.
Result<Unit> check_rfc3339(std::string_view text);

}
