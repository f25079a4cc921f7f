#pragma once

#include <optional>
#include <string>
#include <vector>

#include "http.h"
#include "minisign.h"

namespace sim {

// The update server under /update/viewer-cn/: the manifest of the published
// release, the minimum-version policy, and the release archives of one
// directory. Archives are signed when they are published.
class Updates {
public:
    Updates(std::string directory, std::optional<MinisignKey> key, std::string min_version);

    void set_public_base(std::string base) { m_public_base = std::move(base); }
    void set_min_version(std::string version) { m_min_version = std::move(version); }
    std::string const& min_version() const { return m_min_version; }

    // Signs `file` (a name inside the directory; empty: the newest .tar.gz)
    // and makes it the offered release.
    talvorin::Result<Json> publish(std::string const& version, std::string const& notes, std::string const& file,
        std::vector<std::string> const& targets, int64_t now_ms);
    void withdraw() { m_release.reset(); }

    HttpResponse manifest() const;
    HttpResponse policy() const;
    HttpResponse archive(std::string const& name) const;

    static bool valid_file_name(std::string const& name);
    static bool valid_version(std::string const& version);

private:
    struct Release {
        std::string version;
        std::string notes;
        std::string file;
        std::string signature_base64;
        std::string pub_date;
        std::vector<std::string> targets;
    };
    std::string m_directory;
    std::optional<MinisignKey> m_key;
    std::string m_min_version;
    std::string m_public_base;
    std::optional<Release> m_release;
};

}
