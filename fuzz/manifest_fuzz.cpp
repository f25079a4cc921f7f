#include "fuzz_input.h"
#include "manifest.h"
#include "version.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace talvorin::updater;
    auto text = fuzz::as_text(data, size);

    if (auto version = parse_semver(text)) {
        // The printed form reads back as an equal version.
        auto again = parse_semver(version->to_string());
        fuzz::require(again && compare(*again, *version) == 0);
    }
    (void)check_rfc3339(text);

    UpdaterSettings settings;
    settings.endpoint = "http://updates.example/manifest.json";
    settings.insecure_transport_permitted = true;
    settings.current_version = "0.1.2";
    settings.os = "linux";
    settings.arch = "x86_64";
    if (auto release = evaluate_manifest(text, settings); release && *release) {
        // An offered release is always newer than the running version.
        auto offered = parse_semver((*release)->version);
        fuzz::require(offered && *offered > *parse_semver(settings.current_version));
    }
    return 0;
}
