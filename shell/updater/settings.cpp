/*
 * Fills the updater's settings from compile-time macros, then lets environment variables replace
 * the endpoint and the public key in builds that set TALVORIN_UPDATER_OVERRIDES. The endpoint is
 * derived from the same function that hands out the bare update base, so both rest on one
 * normalised value. Other builds compile the environment lookups out and keep the macros' values.
 */
#include "settings.h"

#include <cstdlib>
#include <fstream>
#include <glib.h>
#include <sstream>

namespace talvorin::updater {

namespace {

    constexpr char const* kArch =
#if defined(__x86_64__)
        "x86_64";
#elif defined(__aarch64__)
        "aarch64";
#elif defined(__i386__)
        "i686";
#elif defined(__arm__)
        "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
        "riscv64";
#else
        "unknown";
#endif

#if TALVORIN_UPDATER_OVERRIDES
    // A key setting that names a readable file is that file's content, encoded.
    std::string key_setting(std::string value)
    {
        std::ifstream file(value, std::ios::binary);
        // Text that does not open as a file is taken as the key itself, unchanged.
        if (!file)
            return value;
        std::ostringstream content;
        content << file.rdbuf();
        auto bytes = content.str();
        gchar* encoded = g_base64_encode(reinterpret_cast<guchar const*>(bytes.data()), bytes.size());
        std::string out(encoded);
        g_free(encoded);
        return out;
    }
#endif

}

std::optional<std::string> update_base_override()
{
#if TALVORIN_UPDATER_OVERRIDES
    if (char const* base = std::getenv("TALVORIN_UPDATE_BASE"); base && *base) {
        std::string text(base);
        // built_in_settings appends "/manifest.json", so trailing slashes would be doubled. A
        // value made only of slashes ends up empty here and counts as unset.
        while (!text.empty() && text.back() == '/')
            text.pop_back();
        if (!text.empty())
            return text;
    }
#endif
    return std::nullopt;
}

UpdaterSettings built_in_settings()
{
    UpdaterSettings settings;
    settings.endpoint = TALVORIN_UPDATE_ENDPOINT;
    settings.insecure_transport_permitted = TALVORIN_UPDATER_INSECURE_TRANSPORT;
    settings.public_key = TALVORIN_UPDATER_PUBKEY;
    // An empty macro leaves package_kind at its default.
    if (std::string_view(TALVORIN_PACKAGE_KIND).size())
        settings.package_kind = TALVORIN_PACKAGE_KIND;
    settings.require_signed_version = true;
    settings.current_version = TALVORIN_VERSION;
    settings.os = "linux";
    settings.arch = kArch;
    if (auto base = update_base_override())
        settings.endpoint = *base + "/manifest.json";
#if TALVORIN_UPDATER_OVERRIDES
    if (char const* key = std::getenv("TALVORIN_UPDATER_PUBKEY"); key && *key)
        settings.public_key = key_setting(key);
#endif
    return settings;
}

}
