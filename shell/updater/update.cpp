/*
 * Decides whether a downloaded archive may be installed, and installs it only then.
 * verify_download decodes the key and the signature, checks them against the archive and finally
 * compares versions; the first step that fails ends it with an error labelled "public key" or
 * "signature". install_release returns such an error unchanged, or hands the same bytes to
 * install_tree.
 */
#include "update.h"

#include "minisign.h"

namespace talvorin::updater {

Result<Unit> verify_download(Release const& release, UpdaterSettings const& settings, std::string_view archive)
{
    auto key = decode_public_key(settings.public_key);
    if (!key)
        return make_error("public key", key.error().message);
    auto signature = decode_signature(release.signature);
    if (!signature)
        return make_error("signature", signature.error().message);
    if (auto ok = verify(key.value(), signature.value(), archive); !ok)
        return make_error("signature", ok.error().message);
    // Runs after verify, so the version is read from a trusted comment that has already been
    // checked. With the setting off, neither a missing nor a different version is noticed.
    if (settings.require_signed_version) {
        auto version = signed_version(signature->trusted_comment);
        if (!version)
            return make_error("signature",
                "the signature does not specify the version it was signed for, which the require-signed-version "
                "setting requires; re-sign and re-publish the release with a \"version:\" field in its trusted "
                "comment, or switch the setting off");
        // A differing version is refused in either direction, newer or older.
        if (*version != release.version)
            return make_error("signature",
                "the signature was made for version " + *version + ", but the update offers version "
                    + release.version);
    }
    return Unit {};
}

Result<Unit> install_release(Release const& release, UpdaterSettings const& settings, std::string_view archive,
    Installation const& installation, ExtractLimits const& limits, SwapHook const& hook)
{
    if (auto ok = verify_download(release, settings, archive); !ok)
        return ok.error();
    return install_tree(archive, installation, limits, hook);
}

}
