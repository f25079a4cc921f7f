#include "executable.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace talvorin {

namespace {

std::string read_self_exe()
{
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error)
        return {};
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    return path;
}

gchar** start_environment = nullptr; // kept for the life of the process

}

void keep_start_environment()
{
    if (!start_environment)
        start_environment = g_get_environ();
}

std::string executable_path()
{
    // Read once, at start-up: an update exchanges the whole installation tree,
    // after which /proc/self/exe names the old tree at its new, removed place,
    // while the path this process started from holds the new executable.
    static std::string const path = read_self_exe();
    return path;
}

Status start_new_instance()
{
    std::string path = executable_path();
    if (path.empty())
        return Error { "restart: the executable's path is unknown" };
    gchar* argv[] = { path.data(), nullptr };
    GError* error = nullptr;
    // The new process takes this one's place: same standard streams (GLib
    // would give it /dev/null as input otherwise) and the environment this one
    // started with, not the variables it set for itself.
    if (!g_spawn_async(nullptr, argv, start_environment, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr, nullptr, &error)) {
        Error failure = make_error("restart", error->message);
        g_error_free(error);
        return failure;
    }
    return ok_status();
}

}
