/*
 * Exercises the installer on real directories: each swap test builds a small installation in a
 * temporary directory, feeds install_tree an archive made in memory, and then runs whatever
 * executable the root holds. The executables are shell scripts that print their version, so the
 * output tells which tree is in place. Most refusals are checked in three ways: the exact error,
 * the old version still running, and nothing left beside the installation. Failures and kills
 * part-way through the swap are injected through the hook, the kills in a forked child.
 */
#include "install.h"
#include "test_support.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace talvorin::updater;
using namespace talvorin::updater::test;
using Kind = TarEntry::Kind;

namespace {

constexpr char const* kOld = "#!/bin/sh\necho old\n";
constexpr char const* kNew = "#!/bin/sh\necho new\n";

// A marked installation called `app`, alone in its own temporary directory. `dir` must be declared
// before `installation`, whose initializer uses its path.
struct InstalledApp {
    TempDir dir;
    Installation installation { dir.path() / "app", "talvorin-viewer" };

    InstalledApp()
    {
        write_file(installation.executable(), kOld, fs::perms(0755));
        write_file(installation.root / "lib/data.txt", "old data");
        write_marker(installation.root);
    }

    // Lists the directory that holds the installation, hidden names included. Staging trees and
    // one of the write probes are created there, so a list of just `app` shows that they were
    // removed.
    std::vector<std::string> beside() const
    {
        std::vector<std::string> names;
        for (auto const& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order; sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the installed executable, as a restart would, and returns its output.
    std::string run() const
    {
        std::string out;
        // The shell's own complaints are merged into the output, so an executable that cannot
        // start gives a telling mismatch instead of an empty string. The quotes keep a path with
        // spaces in one piece.
        if (FILE* p = ::popen(("'" + installation.executable().string() + "' 2>&1").c_str(), "r")) {
            char buf[256];
            while (auto n = std::fread(buf, 1, sizeof buf, p))
                out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }
};

ExtractLimits limits_with(std::uint64_t total_bytes, std::uint64_t entries)
{
    ExtractLimits limits;
    limits.max_total_bytes = total_bytes;
    limits.max_entries = entries;
    return limits;
}

// The flat layout: the executable lies at the top of the archive, with no directory around it. The
// marker is included because install_tree refuses a tree without one.
std::string new_release()
{
    return make_tar_gz(
        { file_entry("talvorin-viewer", kNew, 0755), file_entry("lib/data.txt", "new data"), marker_entry() });
}

}

TEST(Install, SwapsInTheNewTree)
{
    InstalledApp app;
    write_file(app.installation.root / "stale.txt", "only in the old version");
    auto result = install_tree(new_release(), app.installation);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(app.run(), "new\n");
    EXPECT_EQ(read_file(app.installation.root / "lib/data.txt"), "new data");
    EXPECT_FALSE(fs::exists(app.installation.root / "stale.txt")); // a whole new tree, not an overlay
    EXPECT_EQ(app.beside(), std::vector<std::string> { "app" });
}

TEST(Install, AcceptsATreeInsideOneTopLevelDirectory)
{
    InstalledApp app;
    // The top-level directory is called `talvorin` while the installation is called `app`: the
    // archive's directory name is dropped, and `talvorin/viewer` ends up as `viewer` in the root.
    auto archive
        = make_tar_gz({ { Kind::Dir, "talvorin/", "", 0755 }, file_entry("talvorin/talvorin-viewer", kNew, 0755),
            marker_entry("talvorin/"), { Kind::Symlink, "talvorin/viewer", "talvorin-viewer" } });
    auto result = install_tree(archive, app.installation);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(app.run(), "new\n");
    EXPECT_EQ(fs::read_symlink(app.installation.root / "viewer"), "talvorin-viewer");
}

TEST(Install, DropsSetIdBitsAndWriteForOthers)
{
    InstalledApp app;
    // 06777 is set-user-ID (04000), set-group-ID (02000) and rwx for everyone (0777). Capped at
    // rwxr-xr-x, that leaves 0755; the check below masks with 07777 so that a surviving special
    // bit would show.
    auto archive = make_tar_gz({ file_entry("talvorin-viewer", kNew, 06777), marker_entry() });
    ASSERT_TRUE(install_tree(archive, app.installation).ok());
    struct stat st { };
    ASSERT_EQ(::stat(app.installation.executable().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// One bad archive and the exact error it must cause. `name` becomes part of the test's name, so it
// may hold only letters, digits and underscores. `limits` matters just to the cases that exceed a
// bound.
struct HostileCase {
    char const* name;
    std::vector<TarEntry> entries;
    std::string expected;
    ExtractLimits limits {};
};

class HostileArchive : public testing::TestWithParam<HostileCase> { };

TEST_P(HostileArchive, IsRefusedAndTheInstallationIsUntouched)
{
    InstalledApp app;
    // A copy, because the parameter is const and shared, and two good entries are put in front of
    // it.
    auto entries = GetParam().entries;
    // Both insertions go to the front, so the archive starts with the marker, then the executable,
    // then the case's own entries. Apart from those the archive would be installable, so the
    // refusal is due to the case. These two also count towards the entry limit.
    entries.insert(entries.begin(), file_entry("talvorin-viewer", kNew, 0755));
    entries.insert(entries.begin(), marker_entry());
    auto result = install_tree(make_tar_gz(entries), app.installation, GetParam().limits);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, GetParam().expected);
    EXPECT_EQ(app.run(), "old\n");
    EXPECT_EQ(read_file(app.installation.root / "lib/data.txt"), "old data");
    // Nothing was written outside the staging tree, and the staging tree is gone.
    EXPECT_EQ(app.beside(), std::vector<std::string> { "app" });
    // The target of the `absolute_path` case, which lies outside the temporary directory and so
    // would not show up in beside().
    EXPECT_FALSE(fs::exists("/tmp/talvorin-escaped"));
}

// Some cases depend on their numbers or on the setup. `lib/up` needs one `..` to reach the root,
// so its three climb two levels above it. `self/..` looks like the root when read as text, but
// following `self` first makes `..` leave the tree. `copy` names a file that exists in the old
// installation but not in the archive. `big.bin` compresses well, so its 200,000 bytes test the
// unpacked size against 100,000. With a limit of 3, the marker, the executable and `a` fit, and
// `b` is one too many.
INSTANTIATE_TEST_SUITE_P(Table, HostileArchive,
    testing::Values(HostileCase { "absolute_path", { file_entry("/tmp/talvorin-escaped", "x") },
                        "extract: `/tmp/talvorin-escaped` is an absolute path" },
        HostileCase { "dot_dot", { file_entry("lib/../../talvorin-escaped", "x") },
            "extract: `lib/../../talvorin-escaped` leaves the installation tree (\"..\")" },
        HostileCase { "symlink_absolute", { { Kind::Symlink, "etc", "/etc" } },
            "extract: `etc` is a symbolic link that points outside the installation tree" },
        HostileCase { "symlink_up_and_out", { { Kind::Symlink, "lib/up", "../../.." } },
            "extract: `lib/up` is a symbolic link that points outside the installation tree" },
        HostileCase { "symlink_dot_dot_after_a_name",
            { { Kind::Symlink, "self", "." }, { Kind::Symlink, "out", "self/.." } },
            "extract: `out` is a symbolic link that points outside the installation tree" },
        HostileCase { "write_through_symlink",
            { { Kind::Dir, "real", "", 0755 }, { Kind::Symlink, "alias", "real" }, file_entry("alias/file", "x") },
            "extract: `alias/file` would be written through a link or a file" },
        HostileCase { "hardlink_outside", { { Kind::Hardlink, "passwd", "../../../../etc/passwd" } },
            "extract: `passwd` is a hard link that leaves the installation tree" },
        HostileCase { "hardlink_absolute", { { Kind::Hardlink, "passwd", "/etc/passwd" } },
            "extract: `passwd` is a hard link that leaves the installation tree" },
        HostileCase { "hardlink_to_unknown_file", { { Kind::Hardlink, "copy", "lib/data.txt" } },
            "extract: `copy` is a hard link to something other than a file of this archive" },
        HostileCase {
            "device_file", { { Kind::CharDevice, "null", "" } }, "extract: `null` is a device file, fifo or socket" },
        HostileCase { "fifo", { { Kind::Fifo, "pipe", "" } }, "extract: `pipe` is a device file, fifo or socket" },
        HostileCase { "duplicate_entry", { file_entry("talvorin-viewer", "#!/bin/sh\necho evil\n", 0755) },
            "extract: `talvorin-viewer` appears twice in the archive" },
        HostileCase { "oversized", { file_entry("big.bin", std::string(200'000, 'z')) },
            "extract: the archive unpacks to more than 100000 bytes", limits_with(100'000, 50'000) },
        HostileCase { "too_many_entries", { file_entry("a", "1"), file_entry("b", "2"), file_entry("c", "3") },
            "extract: the archive holds more than 3 entries", limits_with(1ull << 30, 3) }),
    [](auto const& info) { return std::string(info.param.name); });

// The archive's single top-level directory is what gets installed: a link may
// climb to that directory, never above it, however deep the archive nests it.
class HostileTreeInDirectory : public testing::TestWithParam<HostileCase> { };

TEST_P(HostileTreeInDirectory, IsRefusedAndTheInstallationIsUntouched)
{
    InstalledApp app;
    // Everything lies under `app/`, so the tree to install is one level below staging. A link can
    // then leave the installed tree while staying inside the unpacked directory.
    std::vector<TarEntry> entries { { Kind::Dir, "app/", "", 0755 }, file_entry("app/talvorin-viewer", kNew, 0755),
        marker_entry("app/"), { Kind::Dir, "app/sub/", "", 0755 } };
    entries.insert(entries.end(), GetParam().entries.begin(), GetParam().entries.end());
    auto result = install_tree(make_tar_gz(entries), app.installation);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, GetParam().expected);
    EXPECT_EQ(app.run(), "old\n");
    EXPECT_EQ(app.beside(), std::vector<std::string> { "app" });
}

// Each link resolves to the staging directory or to a name directly in it. From `app`, `..` is
// staging; from `app/sub`, `../../x` is `x` beside `app`, and `../..` is staging again. After the
// swap the same links would lead to the directory that holds the installation. The third case also
// has a link, `app/alias`, to the directory in which the bad link sits.
INSTANTIATE_TEST_SUITE_P(Table, HostileTreeInDirectory,
    testing::Values(HostileCase { "link_to_the_parent", { { Kind::Symlink, "app/esc", ".." } },
                        "extract: `app/esc` is a symbolic link that points outside the installation tree" },
        HostileCase { "link_to_a_sibling", { { Kind::Symlink, "app/sub/sib", "../../x" } },
            "extract: `app/sub/sib` is a symbolic link that points outside the installation tree" },
        HostileCase { "link_in_a_linked_directory",
            { { Kind::Symlink, "app/alias", "sub" }, { Kind::Symlink, "app/sub/up", "../.." } },
            "extract: `app/sub/up` is a symbolic link that points outside the installation tree" }),
    [](auto const& info) { return std::string(info.param.name); });

// The counterpart to the refusals above: `app/sub/top` climbs one level and lands exactly on
// `app`, which is the highest point allowed.
TEST(Install, LinksThatClimbOnlyToTheInstalledDirectoryAreKept)
{
    InstalledApp app;
    auto archive = make_tar_gz({ { Kind::Dir, "app/", "", 0755 }, file_entry("app/talvorin-viewer", kNew, 0755),
        marker_entry("app/"), { Kind::Dir, "app/sub/", "", 0755 }, { Kind::Symlink, "app/sub/top", ".." },
        { Kind::Symlink, "app/sub/exe", "../talvorin-viewer" }, { Kind::Symlink, "app/self", "." } });
    auto result = install_tree(archive, app.installation);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(fs::read_symlink(app.installation.root / "sub/exe"), "../talvorin-viewer");
    // Resolved after the swap, so this shows that the link leads to the root in its final place.
    // Both sides are made canonical because the temporary path may itself contain links.
    EXPECT_EQ(fs::canonical(app.installation.root / "sub/top"), fs::canonical(app.installation.root));
}

TEST(Install, HardLinkWithinTheArchiveIsKept)
{
    InstalledApp app;
    // The link comes after the file it names, since a hard link may refer only to a file unpacked
    // earlier.
    auto archive = make_tar_gz({ file_entry("talvorin-viewer", kNew, 0755),
        { Kind::Hardlink, "bin/viewer", "talvorin-viewer" }, marker_entry() });
    auto result = install_tree(archive, app.installation);
    ASSERT_TRUE(result.ok()) << result.error().message;
    // Two names for one file: a link that had been turned into a copy would leave the count at 1.
    EXPECT_EQ(fs::hard_link_count(app.installation.executable()), 2u);
}

// One installation serves all four attempts, since each refusal must leave it as it was; the
// checks at the end cover them together.
TEST(Install, NotAnArchiveOrWithoutTheExecutableIsRefused)
{
    InstalledApp app;
    auto garbage = install_tree("this is not gzip", app.installation);
    ASSERT_FALSE(garbage.ok());
    EXPECT_TRUE(garbage.error().message.starts_with("extract: ")) << garbage.error().message;
    // This archive lacks the marker as well, but the executable is looked for first, so that is
    // the error expected.
    auto missing = install_tree(make_tar_gz({ file_entry("other-program", kNew, 0755) }), app.installation);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "install: the update archive does not hold the executable `talvorin-viewer`");
    // Mode 0644 has no execute bit for the owner, so the file does not count as the program
    // although its name is right.
    auto not_executable
        = install_tree(make_tar_gz({ file_entry("talvorin-viewer", kNew, 0644), marker_entry() }), app.installation);
    ASSERT_FALSE(not_executable.ok());
    auto unmarked = install_tree(make_tar_gz({ file_entry("talvorin-viewer", kNew, 0755) }), app.installation);
    ASSERT_FALSE(unmarked.ok());
    EXPECT_EQ(unmarked.error().message,
        "install: the update archive does not hold the installation marker `.talvorin-install`");
    EXPECT_EQ(app.run(), "old\n");
    EXPECT_EQ(app.beside(), std::vector<std::string> { "app" });
}

class FailureAtStep : public testing::TestWithParam<SwapStep> { };

TEST_P(FailureAtStep, RestoresTheOldTree)
{
    InstalledApp app;
    auto result
        = install_tree(new_release(), app.installation, {}, [](SwapStep step) -> talvorin::Result<talvorin::Unit> {
              // The error comes back word for word, without an `install: ` prefix, because
              // install_tree passes on what the hook returns.
              if (step == GetParam())
                  return talvorin::Error { "injected failure" };
              return talvorin::Unit {};
          });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "injected failure");
    EXPECT_EQ(app.run(), "old\n");
    EXPECT_EQ(read_file(app.installation.root / "lib/data.txt"), "old data");
    EXPECT_EQ(app.beside(), std::vector<std::string> { "app" });
}

// Cleaned is left out: by then the old tree is deleted and install_tree ignores what the hook
// returns.
INSTANTIATE_TEST_SUITE_P(Steps, FailureAtStep, testing::Values(SwapStep::Extracted, SwapStep::Swapped));

// Pairs the step at which the process dies with the output the installation must give afterwards.
class KilledAtStep : public testing::TestWithParam<std::pair<SwapStep, char const*>> { };

// The process dies at each point of the swap; the installation must still run
// (old or new, as stated), and the next update must clean up and succeed.
TEST_P(KilledAtStep, LeavesARunnableInstallation)
{
    InstalledApp app;
    auto archive = new_release();
    auto const [kill_at, expected] = GetParam();
    // The installer runs in a child so that the kill spares the test process. Both work on the
    // same directory on disk, and the child ends by SIGKILL or _exit, neither of which runs the
    // destructor of its copy of `app`.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)install_tree(archive, app.installation, {}, [kill_at](SwapStep step) -> talvorin::Result<talvorin::Unit> {
            // SIGKILL cannot be caught, so no rollback or clean-up code runs and the staging
            // directory stays behind. The kernel closes the descriptors, which frees the lock for
            // the next update.
            if (step == kill_at)
                ::raise(SIGKILL);
            return talvorin::Unit {};
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that never reached the step would exit normally with 0 and fail here, so the checks
    // below cannot pass without a kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(app.run(), expected);

    // A third version, so its output cannot be mistaken for either earlier one. Before unpacking,
    // this update sweeps away what the killed one left: the new tree after Extracted, the old one
    // after Swapped, nothing after Cleaned.
    auto again
        = install_tree(make_tar_gz({ file_entry("talvorin-viewer", "#!/bin/sh\necho newer\n", 0755), marker_entry() }),
            app.installation);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(app.run(), "newer\n");
    EXPECT_EQ(app.beside(), std::vector<std::string> { "app" });
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledAtStep,
    testing::Values(std::pair { SwapStep::Extracted, "old\n" }, std::pair { SwapStep::Swapped, "new\n" },
        std::pair { SwapStep::Cleaned, "new\n" }));

// A directory that is not a whole application tree (the program copied into
// ~/bin, a build directory) is never replaced: its other files would be lost.
TEST(Install, UnmarkedDirectoryIsRefusedAndUnchanged)
{
    InstalledApp app;
    // The marker is the one thing taken away; the executable is still there and still runs.
    fs::remove(app.installation.root / ".talvorin-install");
    write_file(app.installation.root / "someone-elses-tool", "keep me");
    auto result = install_tree(new_release(), app.installation);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message,
        "install: `" + app.installation.root.string()
            + "` is not a self-contained installation (it has no `.talvorin-install` file), so an update cannot "
              "replace it; install the application from its release archive");
    EXPECT_EQ(read_file(app.installation.root / "someone-elses-tool"), "keep me");
    EXPECT_EQ(app.run(), "old\n");
    EXPECT_EQ(app.beside(), std::vector<std::string> { "app" });
}

TEST(Install, PackageManagerInstallationIsRefused)
{
    for (auto root : { "/usr/lib/talvorin", "/usr/bin", "/opt/../usr/share/talvorin", "/snap/talvorin/12",
             "/nix/store/abc-talvorin" }) {
        // check_updatable compares prefixes of the text, so `/opt/../usr/share/talvorin` is first
        // reduced to `/usr/share/talvorin`. The directories need not exist, because the prefix
        // test comes before the file system is touched.
        Installation installation { fs::path(root).lexically_normal(), "talvorin-viewer" };
        auto refused = check_updatable(installation);
        ASSERT_FALSE(refused.ok()) << root;
        EXPECT_EQ(refused.error().message,
            "install: the installation at `" + installation.root.string()
                + "` belongs to the system's package manager; update it through the package manager instead");
    }
}

TEST(Install, ReadOnlyInstallationIsRefusedAndUnchanged)
{
    InstalledApp app;
    // Root ignores permission bits: make the tree immutable instead.
    bool immutable = ::geteuid() == 0;
    // Opened before the tree is locked and kept until the end, as both flag changes go through
    // this descriptor.
    int fd = ::open(app.installation.root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (immutable) {
        // The original flags are saved so that exactly these can be put back afterwards.
        ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
        int locked = flags | FS_IMMUTABLE_FL;
        ASSERT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &locked), 0) << "cannot set the immutable flag";
    } else {
        // Without write permission on the root the first probe fails, although the parent is still
        // writable.
        fs::permissions(app.installation.root, fs::perms(0555));
    }
    auto result = install_tree(new_release(), app.installation);
    // Write access is restored before any assertion on the result: a failing ASSERT returns at
    // once, and the temporary directory could not be removed while the tree is locked.
    if (immutable)
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    else
        fs::permissions(app.installation.root, fs::perms(0755));
    ::close(fd);
    ASSERT_FALSE(result.ok());
    // Only the beginning is compared, because the text in the brackets is the system's own
    // description of the error.
    EXPECT_TRUE(result.error().message.starts_with(
        "install: the installation at `" + app.installation.root.string() + "` is read-only for this user ("))
        << result.error().message;
    EXPECT_EQ(app.run(), "old\n");
    EXPECT_EQ(app.beside(), std::vector<std::string> { "app" });
}

TEST(Install, CurrentInstallationIsTheExecutablesDirectory)
{
    auto installation = current_installation();
    ASSERT_TRUE(installation.ok()) << installation.error().message;
    auto exe = fs::canonical("/proc/self/exe");
    // With the variable set, a build that honours it reports another root, so the directory is
    // compared only when it is unset. The executable's name does not depend on it.
    if (!std::getenv("TALVORIN_INSTALL_ROOT")) {
        EXPECT_EQ(installation->root, exe.parent_path());
    }
    EXPECT_EQ(installation->executable_name, exe.filename().string());
    EXPECT_EQ(installed_executable_path(), (installation->root / exe.filename()).string());
}
