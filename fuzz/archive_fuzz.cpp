// Update archives from the network: unpacking must refuse anything that would
// write or point outside the destination tree.
#include "extract.h"
#include "fuzz_input.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool is_inside(fs::path const& root, fs::path const& candidate)
{
    auto relative = candidate.lexically_normal().lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

fs::path scratch_root()
{
    static fs::path const root = [] {
        auto base = fs::temp_directory_path() / ("talvorin-archive-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(base);
        return base;
    }();
    return root;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto root = scratch_root();
    auto destination = root / "unpacked";
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    fs::create_directories(destination);

    talvorin::updater::ExtractLimits limits;
    limits.max_total_bytes = 1 << 20;
    limits.max_entries = 256;
    auto result = talvorin::updater::extract_archive(fuzz::as_text(data, size), destination, limits);
    if (result) {
        // Every link that was accepted resolves inside the tree, read as written
        // and followed through the links it passes on the way.
        auto const real_root = fs::canonical(destination);
        for (auto it = fs::recursive_directory_iterator(destination); it != fs::recursive_directory_iterator(); ++it) {
            if (!it->is_symlink())
                continue;
            auto target = fs::read_symlink(it->path());
            fuzz::require(target.is_relative());
            fuzz::require(is_inside(destination, it->path().parent_path() / target)
                || (it->path().parent_path() / target).lexically_normal() == destination.lexically_normal());
            std::error_code unresolved; // a loop of links resolves nowhere, which is harmless
            auto resolved = fs::weakly_canonical(it->path().parent_path() / target, unresolved);
            if (!unresolved)
                fuzz::require(is_inside(real_root, resolved) || resolved == real_root);
        }
    }
    fs::remove_all(destination, ignored);
    return 0;
}
