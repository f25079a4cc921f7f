/*
 * Serves application updates from one directory of archives and keeps the offered release in
 * memory. publish() picks and signs an archive, then stores what it learned in m_release;
 * manifest() turns that record into the JSON an updater reads, or answers 204 while it is empty.
 * archive() works from the directory alone, so a file can be fetched whether or not it is the
 * offered one. File names pass valid_file_name() before they are joined to a path.
 */
#include "updates.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {

using talvorin::make_error;
using talvorin::Result;

namespace {

// Returns nullopt when the file can't be opened; an empty file gives an empty string instead.
// Binary mode matters because the signature covers the exact bytes that archive() later sends.
std::optional<std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

}

Updates::Updates(std::string directory, std::optional<MinisignKey> key, std::string min_version)
    : m_directory(std::move(directory))
    , m_key(std::move(key))
    , m_min_version(std::move(min_version))
{
}

// A leading dot is refused, which rules out ".." and hidden files, and the character set has no
// slash or backslash, so an accepted name stays a single path component.
bool Updates::valid_file_name(std::string const& name)
{
    if (name.empty() || name.size() > 200 || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_';
    });
}

// Traced on "1.2.3-rc.1": the loop stops at index 5, the '-' opens the tail, and "rc.1" passes.
// "1.2" fails for want of a second dot, and "1.2.3-" fails because the tail is empty.
bool Updates::valid_version(std::string const& version)
{
    // Semantic version: three dot-separated numbers, optional pre-release tail.
    size_t i = 0;
    for (int part = 0; part < 3; ++part) {
        size_t start = i;
        while (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i])))
            ++i;
        if (i == start)
            return false;
        if (part < 2) {
            if (i >= version.size() || version[i] != '.')
                return false;
            ++i;
        }
    }
    if (i == version.size())
        return true;
    if (version[i] != '-' && version[i] != '+')
        return false;
    return i + 1 < version.size()
        && std::all_of(version.begin() + static_cast<long>(i) + 1, version.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '-';
           });
}

// The signed bytes are read whole into memory. Any error returns before m_release is assigned, so
// a failed publish leaves the earlier release on offer.
Result<Json> Updates::publish(std::string const& version, std::string const& notes, std::string const& file,
    std::vector<std::string> const& targets, int64_t now_ms)
{
    if (!valid_version(version))
        return make_error("publish", "version must be a semantic version such as 1.2.3");
    if (!m_key)
        return make_error("publish", "no signing key (start with --update-key FILE)");
    if (m_directory.empty())
        return make_error("publish", "no release directory (start with --update-dir DIR)");
    std::string name = file;
    if (name.empty()) {
        std::error_code error;
        std::filesystem::file_time_type newest {};
        // With the error_code overload a directory that can't be opened gives an empty range,
        // which ends in the "no .tar.gz archive" error below.
        for (auto const& entry : std::filesystem::directory_iterator(m_directory, error)) {
            auto candidate = entry.path().filename().string();
            // The length test has to come before substr(): for a shorter name, size() - 7 would
            // wrap around and substr() would throw.
            if (!entry.is_regular_file() || candidate.size() < 7 || candidate.substr(candidate.size() - 7) != ".tar.gz"
                || !valid_file_name(candidate))
                continue;
            auto when = entry.last_write_time();
            // The default value of newest is the file clock's epoch, which may lie later than real
            // file times, so the first candidate is taken on the empty name and not on the
            // comparison.
            if (name.empty() || when > newest) {
                name = candidate;
                newest = when;
            }
        }
        if (name.empty())
            return make_error("publish", "no .tar.gz archive in the release directory");
    }
    // This also covers a name given by the caller. Joining an absolute path with operator/ would
    // discard m_directory.
    if (!valid_file_name(name))
        return make_error("publish", "bad archive name");
    auto bytes = read_file(std::filesystem::path(m_directory) / name);
    if (!bytes)
        return make_error("publish", "cannot read " + name);
    // The comment is signed together with the archive. Its fields are separated by tabs, which
    // neither a checked name nor a checked version can contain. Time is in whole seconds: 5999 ms
    // becomes 5.
    std::string comment = "timestamp:" + std::to_string(now_ms / 1000) + "\tfile:" + name + "\tversion:" + version;
    Release release;
    release.version = version;
    release.notes = notes;
    release.file = name;
    release.signature_base64 = base64_encode(m_key->sign(*bytes, comment));
    release.pub_date = iso_utc(now_ms);
    release.targets = targets.empty() ? std::vector<std::string> { "linux-x86_64" } : targets;
    m_release = release;
    return Json { { "version", version }, { "file", name }, { "bytes", bytes->size() } };
}

HttpResponse Updates::manifest() const
{
    // Nothing published: "no content", the updater's way of saying "no update".
    if (!m_release)
        return plain(204, "application/json", "");
    Json platforms = Json::object();
    // One archive serves all targets, so the entries differ in their key and share URL and
    // signature.
    for (auto const& target : m_release->targets)
        platforms[target] = Json { { "url", m_public_base + "/update/viewer-cn/files/" + m_release->file },
            { "signature", m_release->signature_base64 } };
    Json manifest;
    manifest["version"] = m_release->version;
    manifest["notes"] = m_release->notes;
    manifest["pub_date"] = m_release->pub_date;
    manifest["platforms"] = std::move(platforms);
    auto response = plain(200, "application/json", manifest.dump());
    // A cached copy would hide a newly published release or keep offering a withdrawn one.
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

HttpResponse Updates::policy() const
{
    auto response = plain(200, "application/json", Json { { "minVersion", m_min_version } }.dump());
    response.headers.emplace_back("Cache-Control", "no-store");
    // The viewer reads the policy from its own document origin (a custom
    // scheme), so the cross-origin read must be allowed.
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return response;
}

HttpResponse Updates::archive(std::string const& name) const
{
    // Only plain names inside the release directory: no separators, no "..".
    if (m_directory.empty() || !valid_file_name(name))
        return plain(404, "text/plain", "not found\n");
    auto bytes = read_file(std::filesystem::path(m_directory) / name);
    if (!bytes)
        return plain(404, "text/plain", "not found\n");
    return plain(200, "application/gzip", std::move(*bytes));
}

}
