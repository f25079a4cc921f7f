/*
 * Turns the body of an update manifest into a Release, into none when the offered version is not
 * greater than the running one, or into an error. evaluate_manifest drives the rest: it parses the
 * JSON, reads fields through optional_text, picks the platform entry by the order of target_keys,
 * and passes the download address to check_transport. The order of the checks is part of the
 * behaviour, because it decides which error is reported and whether an outdated manifest counts as
 * broken. Nothing is kept between calls.
 */
#include "manifest.h"

#include "version.h"

#include <nlohmann/json.hpp>

namespace talvorin::updater {

namespace {

    using Json = nlohmann::json;

    Error manifest_error(std::string_view description) { return make_error("manifest", description); }

    // An optional text field: absent or null is none; any other non-text is an error.
    Result<std::optional<std::string>> optional_text(Json const& object, char const* key)
    {
        // The two layers of the return type differ: the Result fails on a wrong type, while the
        // inner optional is empty for an absent or null field, so callers test both.
        auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return std::optional<std::string> {};
        if (!it->is_string())
            return manifest_error(std::string("`") + key + "` must be a text");
        return std::optional<std::string> { it->get<std::string>() };
    }

    std::string quoted_list(std::vector<std::string> const& keys)
    {
        std::string out = "[";
        // Keys are joined without escaping, so "a" and "b" give ["a", "b"], and no keys give [].
        for (std::size_t i = 0; i < keys.size(); ++i)
            out += (i ? ", \"" : "\"") + keys[i] + "\"";
        return out + "]";
    }

}

Result<Unit> check_transport(std::string_view url, bool insecure_transport_permitted)
{
    if (url.starts_with("https://"))
        return Unit {};
    if (url.starts_with("http://")) {
        if (insecure_transport_permitted)
            return Unit {};
        return Error { std::string(kInsecureEndpoint) };
    }
    return Error { "the address `" + std::string(url) + "` is not an http(s) address" };
}

std::vector<std::string> target_keys(UpdaterSettings const& settings)
{
    std::string base = settings.os + "-" + settings.arch;
    // An empty kind counts as no kind, which avoids a key ending in a dash. With linux, x86_64 and
    // "tar" the result is linux-x86_64-tar, then linux-x86_64.
    if (settings.package_kind && !settings.package_kind->empty())
        return { base + "-" + *settings.package_kind, base };
    return { base };
}

Result<std::optional<Release>> evaluate_manifest(std::string_view body, UpdaterSettings const& settings)
{
    Json manifest;
    try {
        // The parser throws on malformed text; catching it here keeps this function's failures in
        // its Result.
        manifest = Json::parse(body);
    } catch (Json::exception const& e) {
        return manifest_error(std::string("the reply is not JSON: ") + e.what());
    }
    if (!manifest.is_object())
        return manifest_error("the reply is not a JSON object");

    auto version_text = optional_text(manifest, "version");
    if (!version_text)
        return version_text.error();
    if (!version_text.value())
        return manifest_error("missing field `version`");
    auto version = parse_semver(**version_text);
    if (!version)
        return manifest_error("invalid `version` \"" + **version_text + "\": " + version.error().message);

    auto notes = optional_text(manifest, "notes");
    if (!notes)
        return notes.error();
    auto pub_date = optional_text(manifest, "pub_date");
    if (!pub_date)
        return pub_date.error();
    // The date is only validated; the Release later receives the original text unchanged.
    if (pub_date.value()) {
        if (auto ok = check_rfc3339(**pub_date); !ok)
            return Error { "invalid value for `pub_date`: " + ok.error().message };
    }

    // Without "platforms" the address and signature are at top level and both
    // must be present whatever the version.
    Json const* entry = nullptr;
    auto platforms = manifest.find("platforms");
    // A null "platforms" counts as absent and selects the top-level form.
    bool has_platforms = platforms != manifest.end() && !platforms->is_null();
    if (has_platforms && !platforms->is_object())
        return manifest_error("`platforms` must be an object");
    if (!has_platforms) {
        // contains comes first because operator[] on a mutable Json would insert a null member for
        // an absent key.
        if (!manifest.contains("url") || manifest["url"].is_null())
            return Error { "the `url` field was not set on the updater response" };
        if (!manifest.contains("signature") || manifest["signature"].is_null())
            return Error { "the `signature` field was not set on the updater response" };
        entry = &manifest;
    }

    auto current = parse_semver(settings.current_version);
    if (!current)
        return make_error("current version", current.error().message);
    // An equal version is also no update. This comes before the platform lookup, so a manifest
    // that is not newer succeeds even without an entry for this machine.
    if (!(version.value() > current.value()))
        return std::optional<Release> {};

    if (has_platforms) {
        auto keys = target_keys(settings);
        // The first key present wins. If its entry turns out unusable, the result is an error and
        // the less specific key is not tried.
        for (auto const& key : keys) {
            auto it = platforms->find(key);
            if (it != platforms->end()) {
                // The pointer refers into manifest, which must stay alive and unmodified while
                // entry is used.
                entry = &*it;
                break;
            }
        }
        if (!entry) {
            if (keys.size() == 1)
                return Error { "the platform `" + keys[0] + "` was not found in the response `platforms` object" };
            return Error { " None of the fallback platforms `" + quoted_list(keys)
                + "` were found in the response `platforms` object" };
        }
        if (!entry->is_object())
            return manifest_error("a `platforms` entry must be an object");
    }

    // The earlier top-level test covers presence only, so both forms pass through here to have the
    // type checked as well.
    auto url = optional_text(*entry, "url");
    if (!url)
        return url.error();
    if (!url.value())
        return Error { "the `url` field was not set on the updater response" };
    auto signature = optional_text(*entry, "signature");
    if (!signature)
        return signature.error();
    if (!signature.value())
        return Error { "the `signature` field was not set on the updater response" };
    if (auto ok = check_transport(**url, settings.insecure_transport_permitted); !ok)
        return ok.error();

    Release release;
    // The parsed version is written back out, so "v0.2.0" in the manifest becomes "0.2.0" here.
    release.version = version->to_string();
    release.notes = std::move(notes.value());
    release.pub_date = std::move(pub_date.value());
    release.url = std::move(**url);
    release.signature = std::move(**signature);
    return std::optional<Release> { std::move(release) };
}

}
