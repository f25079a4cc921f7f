/*
 * Unpacks a gzip-compressed tar archive from memory into an existing directory, and checks the
 * symbolic links of an unpacked tree. Each entry passes the count and path limits, is split into
 * components, and is created relative to a descriptor of its parent directory, reached one
 * component at a time from the destination. Two sets carry what earlier entries created, so
 * repeated names and hard links can be judged. The first error ends the work and leaves what was
 * already unpacked in place, so the caller has to discard the tree.
 */
#include "extract.h"

#include "shared_library.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace talvorin::updater {

namespace {

    // libarchive, opened when an update is first installed rather than at start.
    struct Libarchive {
        // The types come from libarchive's headers, the addresses from the library at run time. A
        // function added here also needs a bind in open_libarchive.
        decltype(&::archive_read_free) read_free;
        decltype(&::archive_error_string) error_string;
        decltype(&::archive_read_new) read_new;
        decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip;
        decltype(&::archive_read_support_format_tar) read_support_format_tar;
        decltype(&::archive_read_open_memory) read_open_memory;
        decltype(&::archive_read_next_header) read_next_header;
        decltype(&::archive_entry_pathname) entry_pathname;
        decltype(&::archive_entry_hardlink) entry_hardlink;
        decltype(&::archive_entry_filetype) entry_filetype;
        decltype(&::archive_entry_symlink) entry_symlink;
        decltype(&::archive_entry_size_is_set) entry_size_is_set;
        decltype(&::archive_entry_size) entry_size;
        decltype(&::archive_read_data) read_data;
        decltype(&::archive_entry_perm) entry_perm;
    };

    Result<Libarchive> open_libarchive()
    {
        SharedLibrary library("libarchive.so.13");
        Libarchive opened {};
        TALVORIN_BIND(library, opened.read_free, archive_read_free);
        TALVORIN_BIND(library, opened.error_string, archive_error_string);
        TALVORIN_BIND(library, opened.read_new, archive_read_new);
        TALVORIN_BIND(library, opened.read_support_filter_gzip, archive_read_support_filter_gzip);
        TALVORIN_BIND(library, opened.read_support_format_tar, archive_read_support_format_tar);
        TALVORIN_BIND(library, opened.read_open_memory, archive_read_open_memory);
        TALVORIN_BIND(library, opened.read_next_header, archive_read_next_header);
        TALVORIN_BIND(library, opened.entry_pathname, archive_entry_pathname);
        TALVORIN_BIND(library, opened.entry_hardlink, archive_entry_hardlink);
        TALVORIN_BIND(library, opened.entry_filetype, archive_entry_filetype);
        TALVORIN_BIND(library, opened.entry_symlink, archive_entry_symlink);
        TALVORIN_BIND(library, opened.entry_size_is_set, archive_entry_size_is_set);
        TALVORIN_BIND(library, opened.entry_size, archive_entry_size);
        TALVORIN_BIND(library, opened.read_data, archive_read_data);
        TALVORIN_BIND(library, opened.entry_perm, archive_entry_perm);
        // One check after the binds covers them together, so a table is handed out only when it is
        // complete.
        if (auto bound = library.status(); !bound)
            return bound.error();
        return opened;
    }

    // Opened once, by whichever thread asks first.
    Result<Libarchive> const& libarchive()
    {
        // A failure is kept as well: later calls in this process get the same error without
        // another attempt.
        static Result<Libarchive> const opened = open_libarchive();
        return opened;
    }

    // Only ever holds a reader made once the library opened.
    struct ArchiveDeleter {
        void operator()(archive* a) const { libarchive()->read_free(a); }
    };
    using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

    // Owns one file descriptor, with -1 for none. It can be moved but not copied, so a descriptor
    // is closed once.
    class Fd {
    public:
        explicit Fd(int fd = -1)
            : m_fd(fd)
        {
        }
        ~Fd()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        Fd(Fd&& other) noexcept
            : m_fd(std::exchange(other.m_fd, -1))
        {
        }
        Fd& operator=(Fd&& other) noexcept
        {
            // The old descriptor goes to the other object and is closed when that one is
            // destroyed. In open_parent this closes each directory at the end of the loop pass
            // that moved below it.
            std::swap(m_fd, other.m_fd);
            return *this;
        }
        Fd(Fd const&) = delete;
        Fd& operator=(Fd const&) = delete;
        int get() const { return m_fd; }
        explicit operator bool() const { return m_fd >= 0; }

    private:
        int m_fd;
    };

    Error entry_error(std::string_view path, std::string_view why)
    {
        // The reason continues the sentence after the path, so it must start with a verb, as in
        // "`a/../b` leaves the installation tree".
        return make_error("extract", "`" + std::string(path) + "` " + std::string(why));
    }

    // Reads errno, so it must be called before anything else can overwrite the failed call's
    // value.
    Error os_error(std::string_view path, std::string_view step)
    {
        return make_error("extract", std::string(step) + " `" + std::string(path) + "`: " + std::strerror(errno));
    }

    // Splits an entry path into its components, dropping "." and empty ones.
    // Absolute paths and ".." are refused.
    Result<std::vector<std::string>> entry_components(std::string_view path)
    {
        // The errors here hold only the second half of a sentence; the caller puts the entry's
        // path in front.
        if (path.starts_with('/'))
            return Error { "is an absolute path" };
        std::vector<std::string> parts;
        std::size_t start = 0;
        // The bound is inclusive so that an empty path or a trailing slash gives one last empty
        // part, which is dropped: "./usr//bin/" becomes "usr", "bin", and "./" gives no parts at
        // all.
        while (start <= path.size()) {
            auto slash = path.find('/', start);
            auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (part == "..")
                return Error { "leaves the installation tree (\"..\")" };
            if (!part.empty() && part != ".")
                parts.emplace_back(part);
            if (slash == std::string_view::npos)
                break;
            start = slash + 1;
        }
        return parts;
    }

    // Joins the first `count` parts. Built from cleaned components, the result is one spelling per
    // path, so "./a" and "a" meet as the same key in the sets of extract_archive.
    std::string join(std::vector<std::string> const& parts, std::size_t count)
    {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += (i ? "/" : "") + parts[i];
        return out;
    }

    // A link target must be relative, in the form "../" × k followed by plain names,
    // with k no deeper than the link's own directory. Any ".." after a name could be
    // resolved through another link to somewhere else, so that form is refused.
    bool link_target_stays_inside(std::string_view target, std::size_t link_depth)
    {
        if (target.empty() || target.starts_with('/'))
            return false;
        // For a link at "lib/a/x" the depth is 2: "../../bin/y" climbs 2 and passes, "../../../y"
        // climbs 3 and is refused, and "b/../y" is refused at the ".." after a name.
        std::size_t ups = 0;
        bool seen_name = false;
        std::size_t start = 0;
        while (start <= target.size()) {
            auto slash = target.find('/', start);
            auto part = target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (part == "..") {
                if (seen_name)
                    return false;
                ++ups;
            } else if (!part.empty() && part != ".") {
                seen_name = true;
            }
            if (slash == std::string_view::npos)
                break;
            start = slash + 1;
        }
        return ups <= link_depth;
    }

    // Opens (and with `create`, makes) the directory holding the entry's last
    // component, never following a link on the way.
    Result<Fd> open_parent(int root, std::vector<std::string> const& parts, bool create, std::string_view path)
    {
        // A duplicate, so that closing `current` leaves the caller's root open. With a single
        // component the loop does not run and this duplicate is the result.
        Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
        // Stops before the last component: for "usr/bin/app" it opens "usr", then "bin", and
        // leaves "app" to the caller.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            // An existing name is accepted here whatever it is; the open below then insists on a
            // real directory.
            if (create && ::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST)
                return os_error(path, "create directory for");
            Fd next(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                // O_NOFOLLOW and O_DIRECTORY make a link fail with one of these codes, and a plain
                // file with ENOTDIR.
                if (errno == ELOOP || errno == ENOTDIR)
                    return entry_error(path, "would be written through a link or a file");
                return os_error(path, "open directory for");
            }
            current = std::move(next);
        }
        return current;
    }

}

// Extraction measures links against the destination, this against `installed`, which can lie
// deeper. With "App" as the installed directory, a link "App/lib/x" to "../../y" has depth 2 while
// unpacking and passes, but depth 1 here and is refused. `unpacked` serves only to shorten the
// path in the error message.
Result<Unit> check_links_inside(std::filesystem::path const& unpacked, std::filesystem::path const& installed)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Does not follow links to directories, so every link is seen once, where it lies.
    fs::recursive_directory_iterator walk(installed, ec), end;
    if (ec)
        return make_error("extract", "cannot read the unpacked tree: " + ec.message());
    for (; walk != end; walk.increment(ec)) {
        if (ec)
            return make_error("extract", "cannot read the unpacked tree: " + ec.message());
        if (!walk->is_symlink(ec))
            continue;
        auto const within = walk->path().lexically_relative(installed);
        // Counts the components of the link's path, its own name included, so "lib/x" gives 2 and
        // its directory has depth 1. The test for 0 below must come before the subtraction, which
        // would wrap around.
        std::size_t depth = 0;
        for (auto it = within.begin(); it != within.end(); ++it)
            ++depth;
        auto target = fs::read_symlink(walk->path(), ec);
        // Depth counts from the installed directory: a link may climb to it, never above.
        if (ec || depth == 0 || !link_target_stays_inside(target.string(), depth - 1))
            return entry_error(walk->path().lexically_relative(unpacked).string(),
                "is a symbolic link that points outside the installation tree");
    }
    return Unit {};
}

// libarchive leaves the error text null for some failures (an empty or
// truncated stream); appending null to a string would crash.
static std::string archive_error_text(archive* reader)
{
    char const* text = libarchive()->error_string(reader);
    return text ? text : "unreadable data";
}

Result<Unit> extract_archive(
    std::string_view bytes, std::filesystem::path const& destination, ExtractLimits const& limits)
{
    // The destination must already exist and its last component must not be a link. Later paths
    // are resolved from this descriptor, not from the name.
    Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root)
        return os_error(destination.string(), "open");

    auto const& opened = libarchive();
    if (!opened)
        return make_error("extract", opened.error().message);
    auto const& lib = *opened;
    // libarchive reads from the caller's buffer as the loop advances, so `bytes` must stay valid
    // until the end. Only gzip and tar are enabled; other formats are not recognised.
    ArchivePtr reader(lib.read_new());
    lib.read_support_filter_gzip(reader.get());
    lib.read_support_format_tar(reader.get());
    if (lib.read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return make_error(
            "extract", std::string("not a gzip-compressed tar archive: ") + archive_error_text(reader.get()));

    // Directories are left out because an archive may list one again, or after the files in it.
    // Keys are the joined, cleaned paths.
    std::set<std::string> written; // every non-directory entry so far
    std::set<std::string> regular_files; // hard-link targets allowed
    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    archive_entry* entry = nullptr;
    std::vector<char> buffer(64 * 1024);

    while (true) {
        int status = lib.read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Warnings count as damage too: anything but a clean header ends the extraction.
        if (status != ARCHIVE_OK)
            return make_error("extract", std::string("damaged archive: ") + archive_error_text(reader.get()));
        // The entry's strings belong to libarchive and last until the next header is read, hence
        // the copy. A missing name becomes an empty path.
        char const* raw_path = lib.entry_pathname(entry);
        std::string path = raw_path ? raw_path : "";
        // Counted before any entry is skipped, so the root directory's own entry uses up one of
        // the allowed number.
        if (++entries > limits.max_entries)
            return make_error(
                "extract", "the archive holds more than " + std::to_string(limits.max_entries) + " entries");
        // Only the first 64 bytes go into the message, which keeps an overlong path out of it.
        if (path.size() > limits.max_path_length)
            return entry_error(path.substr(0, 64) + "…", "has a path longer than the limit");

        auto parts = entry_components(path);
        if (!parts)
            return entry_error(path, parts.error().message);
        if (parts->empty())
            continue; // the tree's own root directory ("./")
        auto const normal = join(*parts, parts->size());
        auto const& name = parts->back();

        char const* hardlink = lib.entry_hardlink(entry);
        auto type = lib.entry_filetype(entry);
        // Looked at before the type, since the file types have no value for a hard link.
        if (hardlink) {
            auto target = entry_components(hardlink);
            if (!target || target->empty())
                return entry_error(path, "is a hard link that leaves the installation tree");
            auto target_path = join(*target, target->size());
            // The target must be a file unpacked earlier from this archive. Symbolic links,
            // directories and later entries are refused, and so is the name of another hard link,
            // because those go into `written` alone.
            if (!regular_files.contains(target_path))
                return entry_error(path, "is a hard link to something other than a file of this archive");
            if (written.contains(normal))
                return entry_error(path, "appears twice in the archive");
            auto parent = open_parent(root.get(), *parts, true, path);
            if (!parent)
                return parent.error();
            // Nothing is created on this side: the target's directories exist since the file was
            // written.
            auto target_parent = open_parent(root.get(), *target, false, path);
            if (!target_parent)
                return target_parent.error();
            if (::linkat(target_parent->get(), target->back().c_str(), parent->get(), name.c_str(), 0) != 0)
                return os_error(path, "link");
            written.insert(normal);
            continue;
        }

        if (type == AE_IFDIR) {
            // Catches a directory whose name a file or link already took. The reverse case, a file
            // or link over an existing directory, fails when it is created, as neither call
            // replaces an existing name.
            if (written.contains(normal))
                return entry_error(path, "appears twice in the archive");
            auto parent = open_parent(root.get(), *parts, true, path);
            if (!parent)
                return parent.error();
            if (::mkdirat(parent->get(), name.c_str(), 0755) != 0) {
                // The directory may have been made by open_parent for an earlier entry or listed
                // before. AT_SYMLINK_NOFOLLOW keeps a link to a directory from passing as one.
                struct stat st { };
                if (errno != EEXIST || ::fstatat(parent->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
                    || !S_ISDIR(st.st_mode))
                    return entry_error(path, "cannot be created as a directory");
            }
            continue;
        }

        if (written.contains(normal))
            return entry_error(path, "appears twice in the archive");

        if (type == AE_IFLNK) {
            char const* target = lib.entry_symlink(entry);
            // The depth is that of the link's directory, one less than its components; the skip of
            // empty paths above keeps this from wrapping. The target need not exist yet.
            if (!target || !link_target_stays_inside(target, parts->size() - 1))
                return entry_error(path, "is a symbolic link that points outside the installation tree");
            auto parent = open_parent(root.get(), *parts, true, path);
            if (!parent)
                return parent.error();
            if (::symlinkat(target, parent->get(), name.c_str()) != 0)
                return os_error(path, "create link");
            written.insert(normal);
            continue;
        }

        if (type != AE_IFREG)
            return entry_error(path, "is a device file, fifo or socket");

        // Refuses a file by its declared size before creating it. With a limit of 100 and 70
        // already unpacked, 30 passes and 31 does not. The subtraction cannot wrap, since a total
        // over the limit has already ended the extraction. A missing size counts as 0 and is left
        // to the running total below.
        auto declared = lib.entry_size_is_set(entry) ? lib.entry_size(entry) : 0;
        if (declared < 0 || static_cast<std::uint64_t>(declared) > limits.max_total_bytes - total)
            return make_error(
                "extract", "the archive unpacks to more than " + std::to_string(limits.max_total_bytes) + " bytes");
        auto parent = open_parent(root.get(), *parts, true, path);
        if (!parent)
            return parent.error();
        // O_EXCL refuses any existing name, links included. The file stays private to its owner
        // until the content is complete and the final mode is set.
        Fd file(::openat(parent->get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            return os_error(path, "create");
        written.insert(normal);
        while (true) {
            auto n = lib.read_data(reader.get(), buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0)
                return make_error("extract", "`" + path + "`: " + archive_error_text(reader.get()));
            // Added before the write, so the block that crosses the limit never reaches the disk.
            total += static_cast<std::uint64_t>(n);
            if (total > limits.max_total_bytes)
                return make_error(
                    "extract", "the archive unpacks to more than " + std::to_string(limits.max_total_bytes) + " bytes");
            // A write may take only part of the block: if 40000 of 65536 bytes are accepted, the
            // next pass sends the remaining 25536. An interrupted call is repeated from the same
            // offset.
            for (ssize_t off = 0; off < n;) {
                auto w = ::write(file.get(), buffer.data() + off, static_cast<std::size_t>(n - off));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return os_error(path, "write");
                }
                off += w;
            }
        }
        // Keep the execute bits, never set-id or sticky bits, never group/other write.
        auto mode = static_cast<mode_t>(lib.entry_perm(entry)) & 0755;
        // The owner always gets read and write: 0555 becomes 0755, while 04777 has already been
        // cut to 0755. fchmod is not subject to the umask, so these bits are final.
        if (::fchmod(file.get(), mode | 0600) != 0)
            return os_error(path, "set mode of");
        // The tree must be on disk before it becomes the installation.
        if (::fsync(file.get()) != 0)
            return os_error(path, "flush");
        // Entered only once the content, mode and flush have succeeded, so a hard link can refer
        // only to a finished file.
        regular_files.insert(normal);
    }
    return Unit {};
}

}
