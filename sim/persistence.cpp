/*
 * Loads and saves the simulator's state as one JSON object in a fixed file under a given
 * directory. Loading has three outcomes: an empty optional when there is no file yet, the parsed
 * object, or an error. Saving goes through a sibling file with a ".tmp" suffix, and the reader
 * opens the final name alone.
 */
#include "persistence.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace sim {

using talvorin::make_error;

namespace {

constexpr char kFile[] = "talvorin-sim-state.json";

}

talvorin::Result<std::optional<Json>> read_state(std::string const& directory)
{
    auto path = std::filesystem::path(directory) / kFile;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            return std::optional<Json> {};
        // A file that exists but cannot be opened must not pass for a first run, or a later save
        // would replace it.
        return make_error("data dir", "cannot read " + path.string());
    }
    std::stringstream content;
    content << file.rdbuf();
    // With exceptions turned off, bad or empty text comes back as a discarded value instead of a
    // throw.
    auto parsed = Json::parse(content.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return make_error("data dir", path.string() + " is not a state file; move it away to start afresh");
    return std::optional<Json> { std::move(parsed) };
}

talvorin::Status write_state(std::string const& directory, Json const& state)
{
    std::error_code error;
    // The result is not checked here: without the directory the open below fails and reports the
    // reason.
    std::filesystem::create_directories(directory, error);
    auto final_path = std::filesystem::path(directory) / kFile;
    auto temp_path = final_path;
    temp_path += ".tmp";
    // Invalid UTF-8 is replaced in the output; the default handler would throw.
    auto text = state.dump(1, ' ', false, Json::error_handler_t::replace);
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return make_error("data dir", std::strerror(errno));
    size_t written = 0;
    // One write may take only part of the text, so the loop resumes at `written`.
    while (written < text.size()) {
        auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first, since close and unlink may overwrite errno.
            int saved = errno;
            ::close(fd);
            ::unlink(temp_path.c_str());
            return make_error("data dir", std::strerror(saved));
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp_path.c_str());
        return make_error("data dir", std::strerror(errno));
    }
    if (std::rename(temp_path.c_str(), final_path.c_str()) != 0)
        return make_error("data dir", std::strerror(errno));
    return talvorin::ok_status();
}

}
