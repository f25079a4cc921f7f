/*
 * Replaces a whole application directory with the tree from an update archive. The order matters:
 * the installation is checked, its parent directory locked, leftovers swept, the archive unpacked
 * into a staging directory beside the root, the unpacked tree checked, and the two trees exchanged
 * in one rename. Failures before the exchange discard the staging directory; later ones exchange
 * back first. Locating the running installation is separate and cached, and must happen before a
 * swap moves the executable.
 */
#include "install.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace talvorin::updater {

namespace fs = std::filesystem;

namespace {

    Error install_error(std::string_view description) { return make_error("install", description); }

    std::string errno_text() { return std::strerror(errno); }

    Result<Installation> locate_installation()
    {
        std::error_code ec;
        auto exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec)
            return install_error("cannot find the running executable: " + ec.message());
        auto text = exe.string();
        // Linux appends this to the link text once the running file is unlinked: `/opt/app/viewer
        // (deleted)` becomes `/opt/app/viewer` again.
        constexpr std::string_view kDeleted = " (deleted)";
        if (text.ends_with(kDeleted))
            text.resize(text.size() - kDeleted.size());
        exe = fs::path(text);
        Installation installation { exe.parent_path(), exe.filename().string() };
#if TALVORIN_UPDATER_OVERRIDES
        if (char const* root = std::getenv("TALVORIN_INSTALL_ROOT"); root && *root)
            installation.root = fs::path(root);
#endif
        // check_updatable compares the root as text, so links and `..` are resolved here; if that
        // fails, the root stays as it was found.
        auto canonical = fs::weakly_canonical(installation.root, ec);
        if (!ec)
            installation.root = canonical;
        return installation;
    }

    class LockFile {
    public:
        explicit LockFile(int fd)
            : m_fd(fd)
        {
        }
        ~LockFile()
        {
            if (m_fd >= 0)
                ::close(m_fd); // releases the lock
        }
        LockFile(LockFile const&) = delete;
        LockFile& operator=(LockFile const&) = delete;

    private:
        int m_fd;
    };

    // Swaps what two existing paths name in one step, so neither name is missing in between. Both
    // must be on one file system. A second call with the same paths undoes the first, which the
    // rollback relies on. On failure errno tells why.
    bool exchange(fs::path const& a, fs::path const& b)
    {
        return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
    }

    // Where the executable sits in the unpacked archive: at its top, or inside
    // its single top-level directory.
    Result<fs::path> new_tree_in(fs::path const& staging, std::string const& executable)
    {
        std::error_code ec;
        // Looks at the entry itself, so a symbolic link bearing the executable's name does not
        // count.
        auto is_program = [&](fs::path const& p) {
            auto st = fs::symlink_status(p, ec);
            return !ec && fs::is_regular_file(st) && (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
        };
        auto tree = staging;
        if (!is_program(staging / executable)) {
            std::vector<fs::path> top;
            for (auto const& e : fs::directory_iterator(staging, ec))
                top.push_back(e.path());
            // The size test comes first because top[0] does not exist when staging is empty. An
            // archive holding just `talvorin/` yields `staging/talvorin`.
            if (top.size() != 1 || !fs::is_directory(fs::symlink_status(top[0], ec))
                || !is_program(top[0] / executable))
                return install_error("the update archive does not hold the executable `" + executable + "`");
            tree = top[0];
        }
        // Without the marker in the new tree, check_updatable would refuse the next update.
        if (!fs::is_regular_file(fs::symlink_status(tree / kInstallMarker, ec)))
            return install_error(
                std::string("the update archive does not hold the installation marker `") + kInstallMarker + "`");
        return tree;
    }

    void discard(fs::path const& path)
    {
        std::error_code ec;
        fs::remove_all(path, ec); // best effort: a leftover is removed by the next update
    }

}

Result<Installation> current_installation()
{
    // A failure is remembered too: later calls return the same error without trying again.
    static std::once_flag once;
    static std::optional<Result<Installation>> found;
    std::call_once(once, [] { found.emplace(locate_installation()); });
    return *found;
}

std::string installed_executable_path()
{
    auto installation = current_installation();
    if (!installation)
        return "/proc/self/exe";
    return installation->executable().string();
}

Result<Unit> check_updatable(Installation const& installation)
{
    auto const root = installation.root.string();
    static constexpr std::array<std::string_view, 12> kManaged { "/usr/", "/bin/", "/sbin/", "/lib/", "/lib32/",
        "/lib64/", "/libx32/", "/snap/", "/nix/store/", "/gnu/store/", "/var/lib/flatpak/", "/app/" };
    // The added slash makes a prefix match whole components: `/app` becomes `/app/` and is
    // managed, `/application` becomes `/application/` and is not.
    auto const with_slash = root + "/";
    bool managed = false;
    for (auto prefix : kManaged)
        managed = managed || with_slash.starts_with(prefix);
    if (with_slash.starts_with("/usr/local/"))
        managed = false;
    if (managed)
        return install_error("the installation at `" + root
            + "` belongs to the system's package manager; update it through the package manager instead");
    if (installation.root == installation.root.root_path())
        return install_error("the installation root `" + root + "` cannot be replaced");
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(installation.root / kInstallMarker, ec)))
        return install_error("`" + root + "` is not a self-contained installation (it has no `" + kInstallMarker
            + "` file), so an update cannot replace it; install the application from its release archive");

    // Try it rather than trust permission bits: root ignores them, and
    // immutable or read-only mounts refuse writes whatever the bits say.
    for (auto const& dir : { installation.root, installation.root.parent_path() }) {
        // mkstemp writes the chosen name back into `probe`, so unlink removes that very file. The
        // parent is probed as well because the staging directory is created there.
        std::string probe = (dir / ".talvorin-write-probe-XXXXXX").string();
        int fd = ::mkstemp(probe.data());
        if (fd < 0) {
            if (errno == EROFS)
                return install_error("the installation at `" + root + "` is on a read-only file system");
            return install_error("the installation at `" + root + "` is read-only for this user (" + errno_text()
                + "); ask its administrator to update it");
        }
        ::close(fd);
        ::unlink(probe.c_str());
    }
    return Unit {};
}

Result<Unit> install_tree(
    std::string_view archive, Installation const& installation, ExtractLimits const& limits, SwapHook const& hook)
{
    if (auto ok = check_updatable(installation); !ok)
        return ok.error();
    auto const root = installation.root;
    auto const parent = root.parent_path();
    // For root `/opt/app` the stem is `.app.update-`, so the sweep below passes over leftovers of
    // a neighbour such as `/opt/other`.
    auto const stem = "." + root.filename().string() + ".update-";

    // Two processes of the application may run at once: one update at a time,
    // by an advisory lock on the directory that holds the installation.
    int lock_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_fd < 0)
        return install_error("cannot open `" + parent.string() + "`: " + errno_text());
    LockFile lock(lock_fd);
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0)
        return install_error("another update of this installation is in progress");

    // Trees left by an update that was killed part-way.
    std::error_code ec;
    // Runs under the lock, since otherwise it could delete the staging tree of an update still at
    // work. The symlink test is needed because is_directory follows links.
    for (auto const& e : fs::directory_iterator(parent, ec)) {
        auto name = e.path().filename().string();
        if (name.starts_with(stem) && e.is_directory(ec) && !e.is_symlink(ec))
            discard(e.path());
    }

    std::string templ = (parent / (stem + "XXXXXX")).string();
    if (!::mkdtemp(templ.data()))
        return install_error("cannot create a directory beside the installation: " + errno_text());
    fs::path const staging(templ);

    auto fail = [&](Error error) {
        discard(staging);
        return error;
    };
    if (auto ok = extract_archive(archive, staging, limits); !ok)
        return fail(ok.error());
    auto tree = new_tree_in(staging, installation.executable_name);
    if (!tree)
        return fail(tree.error());
    // A link `app/esc` to `..` stays inside staging but leaves `app`, the tree to be installed, so
    // links are checked against `tree` as well.
    if (auto ok = check_links_inside(staging, tree.value()); !ok)
        return fail(ok.error());
    if (hook) {
        if (auto ok = hook(SwapStep::Extracted); !ok)
            return fail(ok.error());
    }

    if (!exchange(tree.value(), root))
        return fail(install_error("cannot swap in the new version: " + errno_text()));
    // From here `tree` names the old installation.
    auto rollback = [&](Error error) {
        if (!exchange(tree.value(), root))
            error.message += "; restoring the previous version failed: " + errno_text();
        return fail(std::move(error));
    };
    // Pushes the renamed entries towards the disk before the old tree is deleted; errors are
    // ignored.
    if (int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (hook) {
        if (auto ok = hook(SwapStep::Swapped); !ok)
            return rollback(ok.error());
    }
    struct stat st { };
    // Last point at which the old tree can come back; the discard below deletes it.
    if (::lstat(installation.executable().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return rollback(install_error("the new version's executable is missing after the swap"));

    // Staging is now the old tree itself or the directory around it, depending on the archive's
    // layout; removing it covers both.
    discard(staging);
    if (hook)
        (void)hook(SwapStep::Cleaned);
    return Unit {};
}

}
