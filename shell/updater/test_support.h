/*
 * Makes signed update archives and throwaway directories for tests. make_key comes first, since it
 * also initialises libsodium; its key then goes to public_key_setting and sign, which both embed
 * the same key id and so tie a signature to its key. make_tar_gz produces the archive bytes, and
 * sign must be given exactly the bytes that are later verified. The file helpers fill a directory
 * that a TempDir owns and removes.
 */
#pragma once
// Helpers shared by the updater's unit tests: scratch directories, archives
// written with libarchive, and minisign keys and signatures made with
// libsodium, so every test builds its own inputs.

#include <archive.h>
#include <archive_entry.h>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sodium.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace talvorin::updater::test {

namespace fs = std::filesystem;

// Owns one fresh directory for its lifetime. Paths taken from it are dead once the object is
// destroyed, so it must outlive whatever uses them.
class TempDir {
public:
    TempDir()
    {
        std::string templ = (fs::temp_directory_path() / "talvorin-updater-test-XXXXXX").string();
        // mkdtemp replaces the six trailing X characters in place, so it needs a writable buffer,
        // and templ holds the real path afterwards.
        if (!::mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = templ;
    }
    ~TempDir()
    {
        // Errors go into ec and are dropped, because a destructor must not throw. The owner bits
        // are restored first, as a test may have made the directory read-only and its entries
        // could not be removed then.
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    // A copy would delete the same directory a second time, possibly while the other object is
    // still in use.
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

inline void write_file(fs::path const& path, std::string const& content, fs::perms perms = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the permissions change. An existing file is overwritten.
    std::ofstream(path, std::ios::binary) << content;
    // Sets the mode exactly, whatever the umask gave the new file.
    fs::permissions(path, perms);
}

inline std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a test cannot tell a missing file
    // from an empty one by this result.
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

// ---- archives ----------------------------------------------------------------

struct TarEntry {
    enum class Kind { File, Dir, Symlink, Hardlink, CharDevice, Fifo };
    Kind kind { Kind::File };
    std::string path;
    std::string content; // file data, or the link target
    unsigned mode { 0644 };
};

inline TarEntry file_entry(std::string path, std::string content, unsigned mode = 0644)
{
    return { TarEntry::Kind::File, std::move(path), std::move(content), mode };
}

// The file that marks a directory as a whole application tree.
inline TarEntry marker_entry(std::string const& prefix = "")
{
    // write_marker puts the same name and content on disk; change the two together.
    return file_entry(prefix + ".talvorin-install", "TALVORIN\n");
}
inline void write_marker(fs::path const& root) { write_file(root / ".talvorin-install", "TALVORIN\n"); }

// A gzip-compressed pax tar archive holding `entries` in order.
inline std::string make_tar_gz(std::vector<TarEntry> const& entries)
{
    // 4 << 20 is 4,194,304 bytes, the ceiling for the compressed archive. libarchive writes
    // straight into this buffer and keeps the byte count in `used`, so both must stay in place
    // until the writer is closed.
    std::vector<char> buffer(4 << 20);
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    for (auto const& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
        case TarEntry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size belongs to the tar header, so it must be set before the header is written;
            // data beyond it would not be stored.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
            break;
        case TarEntry::Kind::Dir:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            break;
        case TarEntry::Kind::Hardlink:
            // A hard link is marked by its link target rather than by a file type of its own, and
            // it carries no data here.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.c_str());
            break;
        case TarEntry::Kind::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            // Major 1, minor 3 is the null device on Linux.
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        case TarEntry::Kind::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(writer, entry);
        if (e.kind == TarEntry::Kind::File && !e.content.empty())
            archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compressor and writes the end of the archive, so `used` is final only
    // after this call.
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
}

// ---- minisign keys and signatures ----------------------------------------------

struct TestKey {
    // Random and independent of the key pair, so a test can copy it onto another key to imitate a
    // matching id.
    std::array<unsigned char, 8> key_id {};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key {};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key {};
};

inline std::string base64(void const* data, std::size_t size)
{
    // The encoded length includes the terminating NUL: 3 bytes need 4 characters plus 1, and the
    // resize below cuts 5 back to 4.
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(
        out.data(), out.size(), static_cast<unsigned char const*>(data), size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

inline std::string base64(std::string const& text) { return base64(text.data(), text.size()); }

inline TestKey make_key()
{
    // Returns 1 when the library is already initialised, so repeated calls are fine; only a
    // negative value is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("sodium_init");
    TestKey key;
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    randombytes_buf(key.key_id.data(), key.key_id.size());
    return key;
}

// The updater's key setting: Base64 of the two-line public-key file.
inline std::string public_key_setting(TestKey const& key)
{
    // The binary record is 2 + 8 + 32 = 42 bytes: algorithm tag, key id, public key. It is encoded
    // once as the file's second line, and then the whole file is encoded again.
    std::string raw = "Ed";
    raw.append(reinterpret_cast<char const*>(key.key_id.data()), key.key_id.size());
    raw.append(reinterpret_cast<char const*>(key.public_key.data()), key.public_key.size());
    return base64("untrusted comment: minisign public key\n" + base64(raw) + "\n");
}

struct SignOptions {
    bool prehashed { true };
    // Signs this comment in the global signature, then writes `shown_comment`
    // into the file when set (an edited trusted comment).
    std::optional<std::string> shown_comment;
};

// Base64 of a complete minisign signature file for `data`.
inline std::string sign(
    TestKey const& key, std::string const& data, std::string const& trusted_comment, SignOptions options = {})
{
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    if (options.prehashed) {
        // The prehashed form signs the 64-byte BLAKE2b digest of the data; the other form signs
        // the data directly.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash {};
        crypto_generichash(
            hash.data(), hash.size(), reinterpret_cast<unsigned char const*>(data.data()), data.size(), nullptr, 0);
        crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), key.secret_key.data());
    } else {
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<unsigned char const*>(data.data()),
            data.size(), key.secret_key.data());
    }
    // The tag tells the reader which form was signed. With the key id and the 64-byte signature
    // the record is 74 bytes, or 100 Base64 characters.
    std::string line = options.prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<char const*>(key.key_id.data()), key.key_id.size());
    line.append(reinterpret_cast<char const*>(signature.data()), signature.size());

    // The global signature covers the raw signature bytes followed by the trusted comment, without
    // the tag or key id. That binds the comment to this one signature.
    std::string global_message(reinterpret_cast<char const*>(signature.data()), signature.size());
    global_message += trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global {};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<unsigned char const*>(global_message.data()),
        global_message.size(), key.secret_key.data());

    std::string file = "untrusted comment: signature from test key\n" + base64(line) + "\ntrusted comment: "
        + options.shown_comment.value_or(trusted_comment) + "\n" + base64(global.data(), global.size()) + "\n";
    return base64(file);
}

}
