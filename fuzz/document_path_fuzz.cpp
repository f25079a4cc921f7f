#include "document_store.h"
#include "fuzz_input.h"

#include <array>

namespace {

using talvorin::store::StoredDocument;

unsigned char const kNoBytes[1] = { 0 };

// A small store of the real shape: the markup document and two assets.
std::array<StoredDocument, 3> const kFakeStore { {
    { "/index.html", "text/html", kNoBytes, 0, 0 },
    { "/assets/index-a.css", "text/css", kNoBytes, 0, 0 },
    { "/assets/index-a.js", "text/javascript", kNoBytes, 0, 0 },
} };

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto path = fuzz::as_text(data, size);
    auto decoded = talvorin::store::percent_decode(path);
    // Decoding only ever shortens a text.
    fuzz::require(decoded.size() <= path.size());
    // Every request gets a document, falling back to the markup document.
    auto const* document = talvorin::store::lookup(kFakeStore, path);
    fuzz::require(document != nullptr);
    fuzz::require(document >= kFakeStore.data() && document < kFakeStore.data() + kFakeStore.size());
    (void)talvorin::store::media_type_for(path);
    (void)talvorin::store::is_markup(path);
    return 0;
}
