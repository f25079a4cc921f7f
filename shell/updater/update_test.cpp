/*
 * Runs the verify-and-install path on real signed archives in temporary directories. Each
 * installing test pairs a Scenario, the offered release, with an InstalledApp, the old version on
 * disk, and then looks at both the returned result and the files. The refusal table spoils one
 * aspect of an otherwise valid Scenario per case, so the error text shows which check stopped it.
 */
#include "minisign.h"
#include "test_support.h"
#include "update.h"

#include <functional>
#include <gtest/gtest.h>

using namespace talvorin::updater;
using namespace talvorin::updater::test;

namespace {

// A signed 0.2.0 release offered to a 0.1.2 installation, and the pieces a
// case may spoil before installing.
struct Scenario {
    // Members are initialised in declaration order: the archive and comment exist before the
    // constructor body signs them. A case that changes the archive or comment afterwards must sign
    // again if it wants a valid signature.
    TestKey key = make_key();
    TestKey other_key = make_key();
    std::string archive = make_tar_gz({ file_entry("talvorin-viewer", "#!/bin/sh\necho new\n", 0755),
        file_entry("lib/data.txt", "new data"), marker_entry() });
    // Tab-separated fields; the version field is the one compared with release.version.
    std::string comment = "timestamp:1765700000\tfile:talvorin-viewer.tar.gz\tversion:0.2.0";
    UpdaterSettings settings;
    Release release;

    Scenario()
    {
        // require_signed_version is not set here, and the missing_signed_version case relies on
        // its default being on.
        settings.public_key = public_key_setting(key);
        settings.current_version = "0.1.2";
        release.version = "0.2.0";
        release.url = "http://updates.example/talvorin-viewer.tar.gz";
        release.signature = sign(key, archive, comment);
    }
};

struct InstalledApp {
    TempDir dir;
    // The root is a subdirectory, so anything an update leaves next to it shows up in beside().
    // `dir` must stay declared first, because this initialiser uses its path.
    Installation installation { dir.path() / "app", "talvorin-viewer" };

    InstalledApp()
    {
        write_file(installation.executable(), "#!/bin/sh\necho old\n", fs::perms(0755));
        write_file(installation.root / "lib/data.txt", "old data");
        write_marker(installation.root);
    }

    // What the directory beside the installation holds.
    std::vector<std::string> beside() const
    {
        std::vector<std::string> names;
        for (auto const& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before being compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Compares only the two files an update would replace; new files inside the root are not
    // noticed.
    bool untouched() const
    {
        return read_file(installation.executable()) == "#!/bin/sh\necho old\n"
            && read_file(installation.root / "lib/data.txt") == "old data";
    }
};

}

TEST(Update, ValidSignedReleaseIsInstalled)
{
    Scenario s;
    InstalledApp app;
    auto result = install_release(s.release, s.settings, s.archive, app.installation);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_file(app.installation.executable()), "#!/bin/sh\necho new\n");
    EXPECT_EQ(read_file(app.installation.root / "lib/data.txt"), "new data");
    // No working or backup directory may remain beside the installation after a successful swap.
    EXPECT_EQ(app.beside(), std::vector<std::string> { "app" });
}

struct UpdateCase {
    char const* name;
    // Runs on a fresh Scenario for each case, so changes never carry over to another case.
    std::function<void(Scenario&)> spoil;
    std::string expected; // the whole text, or its start when it ends with "…"
};

class UpdateRefusal : public testing::TestWithParam<UpdateCase> { };

TEST_P(UpdateRefusal, IsRefusedAndNothingIsInstalled)
{
    Scenario s;
    GetParam().spoil(s);
    InstalledApp app;
    auto result = install_release(s.release, s.settings, s.archive, app.installation);
    ASSERT_FALSE(result.ok());
    auto expected = GetParam().expected;
    // Used where the message continues with a value that differs on each run, such as a random key
    // id. The ellipsis is three bytes in UTF-8, hence the 3 cut from the end.
    if (expected.ends_with("…"))
        EXPECT_TRUE(result.error().message.starts_with(expected.substr(0, expected.size() - 3)))
            << result.error().message;
    else
        EXPECT_EQ(result.error().message, expected);
    EXPECT_TRUE(app.untouched());
    EXPECT_EQ(app.beside(), std::vector<std::string> { "app" }); // refused before anything was written
}

// The tampered case flips one bit and keeps the length, while the truncated case drops the last 10
// bytes; both must fail on the signature, before unpacking. The last argument turns each case's
// name into its test name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, UpdateRefusal,
    testing::Values(UpdateCase { "tampered_archive", [](Scenario& s) { s.archive[s.archive.size() / 2] ^= 0x01; },
                        "signature: the update archive does not match its signature" },
        UpdateCase { "truncated_archive", [](Scenario& s) { s.archive.resize(s.archive.size() - 10); },
            "signature: the update archive does not match its signature" },
        UpdateCase { "edited_trusted_comment",
            [](Scenario& s) {
                // The archive's own signature stays valid; only the comment shown in the file
                // differs from the one signed, so the global signature has to catch it.
                s.release.signature
                    = sign(s.key, s.archive, s.comment, { .shown_comment = "timestamp:1\tversion:0.9.0" });
            },
            "signature: the signature's trusted comment does not match its global signature" },
        UpdateCase { "another_key", [](Scenario& s) { s.release.signature = sign(s.other_key, s.archive, s.comment); },
            "signature: the update was signed with another key (key id …" },
        UpdateCase { "another_key_claiming_our_key_id",
            [](Scenario& s) {
                // With the ids equal, the key id comparison passes and the signature check itself
                // must refuse the archive. The case before this one stops at the id.
                s.other_key.key_id = s.key.key_id;
                s.release.signature = sign(s.other_key, s.archive, s.comment);
            },
            "signature: the update archive does not match its signature" },
        UpdateCase { "legacy_signature",
            [](Scenario& s) {
                // Correctly signed with the right key, but in the non-prehashed form, so the
                // refusal is due to the form alone.
                s.release.signature
                    = sign(s.key, s.archive, s.comment, { .prehashed = false, .shown_comment = std::nullopt });
            },
            "signature: legacy (non-prehashed) minisign signatures are not accepted" },
        UpdateCase { "missing_signed_version",
            [](Scenario& s) {
                // Signed afresh, so both signatures hold and only the absent version field is left
                // to object to.
                s.release.signature = sign(s.key, s.archive, "timestamp:1765700000\tfile:talvorin-viewer.tar.gz");
            },
            "signature: the signature does not specify the version it was signed for, which the require-signed-version "
            "setting requires; re-sign and re-publish the release with a \"version:\" field in its trusted comment, or "
            "switch the setting off" },
        UpdateCase { "signed_version_mismatch",
            [](Scenario& s) { s.release.signature = sign(s.key, s.archive, "timestamp:1\tversion:0.3.0"); },
            "signature: the signature was made for version 0.3.0, but the update offers version 0.2.0" },
        UpdateCase { "signature_not_base64", [](Scenario& s) { s.release.signature = "not base64!"; },
            "signature: the update signature is not valid base64" },
        UpdateCase { "no_public_key", [](Scenario& s) { s.settings.public_key.clear(); },
            "public key: no updater public key is configured, so no update can be verified" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Update, SignedVersionWithLeadingVMatches)
{
    Scenario s;
    // A "v" before the signed version is ignored: v0.2.0 matches the offered 0.2.0.
    s.release.signature = sign(s.key, s.archive, "timestamp:1\tversion:v0.2.0");
    EXPECT_TRUE(verify_download(s.release, s.settings, s.archive).ok());
    // With the requirement off, a valid signature without a version field is enough.
    s.settings.require_signed_version = false;
    s.release.signature = sign(s.key, s.archive, "timestamp:1");
    EXPECT_TRUE(verify_download(s.release, s.settings, s.archive).ok());
}
