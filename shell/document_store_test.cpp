/*
 * Exercises the document store in two ways. The lookup, split, decode and media type tests are
 * driven by small inputs and a fake store, mainly through parameter tables, and need no real
 * content. The CompiledStore tests then decompress the bundle built into the program and check
 * that its records agree with its content, and feed decompress a broken stream to see the error it
 * reports.
 */
#include "document_store.h"

#include <gtest/gtest.h>

using namespace talvorin::store;

namespace {

// A store shaped like the real one plus a page and a folder index, to exercise
// every lookup step. The bytes are irrelevant to the lookup.
unsigned char const kNoBytes[] = { 0 };
// The bytes are no real Brotli data, so these entries serve lookup alone and must not be passed to
// decompress.
StoredDocument const kFakeDocuments[] = {
    { "/index.html", "text/html", kNoBytes, 1, 1 },
    { "/assets/index-abc.js", "text/javascript", kNoBytes, 1, 1 },
    { "/assets/index-abc.css", "text/css", kNoBytes, 1, 1 },
    { "/about.html", "text/html", kNoBytes, 1, 1 },
    { "/docs/index.html", "text/html", kNoBytes, 1, 1 },
    { "/a b.js", "text/javascript", kNoBytes, 1, 1 },
};

// A request path and the stored path expected to answer it; several requests may share one answer.
struct LookupCase {
    char const* request;
    char const* served;
};

class Lookup : public testing::TestWithParam<LookupCase> { };

TEST_P(Lookup, ServesTheExpectedDocument)
{
    auto const* document = lookup(kFakeDocuments, GetParam().request);
    // Stops the case on null, since the next line reads through the pointer.
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->path, GetParam().served) << "request " << GetParam().request;
}

// Some traces: "/docs/" loses its slash and matches at the third candidate, "docs/index.html".
// "/assets/index-abc.js//" keeps one slash, so no candidate matches before "index.html".
// "%2Fabout" decodes to "/about", whose leading slash is removed after decoding. "/%00" decodes to
// a NUL character, which equals no stored path, and "/index.html%" keeps its stray "%" and misses
// the exact name.
INSTANTIATE_TEST_SUITE_P(Rules, Lookup,
    testing::Values(LookupCase { "", "/index.html" }, LookupCase { "/", "/index.html" },
        LookupCase { "/index.html", "/index.html" }, LookupCase { "/assets/index-abc.js", "/assets/index-abc.js" },
        LookupCase { "/assets/index-abc.css", "/assets/index-abc.css" },
        // One trailing "/" is dropped, not two.
        LookupCase { "/assets/index-abc.js/", "/assets/index-abc.js" },
        LookupCase { "/assets/index-abc.js//", "/index.html" },
        // path + ".html", then path + "/index.html".
        LookupCase { "/about", "/about.html" }, LookupCase { "/docs", "/docs/index.html" },
        LookupCase { "/docs/", "/docs/index.html" },
        // Anything else falls back to the markup document.
        LookupCase { "/orders", "/index.html" }, LookupCase { "/assets", "/index.html" },
        LookupCase { "/assets/missing.js", "/index.html" },
        // Percent-encoding is decoded before the lookup.
        LookupCase { "/assets/index-abc%2Ejs", "/assets/index-abc.js" }, LookupCase { "/a%20b.js", "/a b.js" },
        LookupCase { "%2Fabout", "/about.html" },
        // Dot segments and encoded escapes are only keys: they never leave the store.
        LookupCase { "/../index.html", "/index.html" }, LookupCase { "/assets/../../etc/passwd", "/index.html" },
        LookupCase { "/%2e%2e/%2e%2e/etc/passwd", "/index.html" }, LookupCase { "/..%2F..%2Fetc%2Fpasswd", "/index.html" },
        LookupCase { "/assets/%2e%2e/about.html", "/index.html" }, LookupCase { "/%00", "/index.html" },
        LookupCase { "/%zz", "/index.html" }, LookupCase { "/index.html%", "/index.html" },
        LookupCase { "/%", "/index.html" }, LookupCase { "%", "/index.html" }));

// An address with the authority and path expected from it; addresses without "://" have a test of
// their own below.
struct SplitCase {
    char const* uri;
    char const* authority;
    char const* path;
};

class SplitRequest : public testing::TestWithParam<SplitCase> { };

TEST_P(SplitRequest, KeepsThePathAsSentWithoutQueryOrFragment)
{
    auto target = split_request_uri(GetParam().uri);
    // The has_value check must be fatal, because the lines below dereference the optional.
    ASSERT_TRUE(target.has_value()) << GetParam().uri;
    EXPECT_EQ(target->authority, GetParam().authority) << GetParam().uri;
    EXPECT_EQ(target->path, GetParam().path) << GetParam().uri;
}

// The path ends at the first "?" or "#", so in "/a#frag/ment?x" the later "/" and "?" belong to
// the fragment and are dropped with it. User information and a port stay in the authority, which
// lets the caller refuse them by comparing it with "localhost".
INSTANTIATE_TEST_SUITE_P(Addresses, SplitRequest,
    testing::Values(SplitCase { "talvorin://localhost/index.html?view=widget", "localhost", "/index.html" },
        SplitCase { "talvorin://localhost", "localhost", "" }, SplitCase { "talvorin://localhost/", "localhost", "/" },
        SplitCase { "talvorin://localhost?view=widget", "localhost", "" },
        SplitCase { "talvorin://localhost/a#frag/ment?x", "localhost", "/a" },
        // Malformed escapes are not this function's business: the lookup falls back.
        SplitCase { "talvorin://localhost/%zz", "localhost", "/%zz" },
        SplitCase { "talvorin://localhost/index.html%", "localhost", "/index.html%" },
        SplitCase { "talvorin://localhost/%", "localhost", "/%" },
        SplitCase { "talvorin://other.example/x", "other.example", "/x" },
        SplitCase { "talvorin://localhost@evil.example/x", "localhost@evil.example", "/x" },
        SplitCase { "talvorin://localhost:8080/x", "localhost:8080", "/x" }));

TEST(SplitRequest, NeedsASchemeSeparator)
{
    EXPECT_FALSE(split_request_uri("index.html").has_value());
    EXPECT_FALSE(split_request_uri("").has_value());
}

TEST(Lookup, AnEmptyStoreHasNothingToServe)
{
    // With no entries even the last candidate, "index.html", misses, which is the one way to get a
    // null result.
    EXPECT_EQ(lookup({}, "/"), nullptr);
}

struct DecodeCase {
    char const* input;
    char const* output;
};

class PercentDecode : public testing::TestWithParam<DecodeCase> { };

TEST_P(PercentDecode, Decodes)
{
    EXPECT_EQ(percent_decode(GetParam().input), GetParam().output);
}

// "%e4%b8%ad" decodes byte by byte into the three UTF-8 bytes of one character. "100%25" gives
// "100%", with the new "%" left alone, and "+" stays a plus sign rather than becoming a space.
// Escapes with fewer than two hex digits pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Escapes, PercentDecode,
    testing::Values(DecodeCase { "", "" }, DecodeCase { "%41%62", "Ab" }, DecodeCase { "%e4%b8%ad", "中" },
        DecodeCase { "%2F", "/" }, DecodeCase { "%zz", "%zz" }, DecodeCase { "%4", "%4" }, DecodeCase { "%", "%" },
        DecodeCase { "a%2", "a%2" }, DecodeCase { "100%25", "100%" }, DecodeCase { "+", "+" }));

TEST(MediaTypes, FollowTheExtension)
{
    EXPECT_EQ(media_type_for("/index.html"), "text/html");
    EXPECT_EQ(media_type_for("/assets/index-uDYL7klu.js"), "text/javascript");
    EXPECT_EQ(media_type_for("/assets/index-D3ZJTWWR.css"), "text/css");
    EXPECT_TRUE(is_markup("/index.html"));
    EXPECT_FALSE(is_markup("/assets/index-uDYL7klu.js"));
}

// The real, compiled-in store: exactly one markup document, one style sheet and
// one script module, each decompressing to its recorded size; the markup names
// the two assets it loads.
TEST(CompiledStore, HoldsTheBundleAndDecompresses)
{
    // Filled in the first loop and searched after it, so the order of documents in the store does
    // not matter.
    std::string markup;
    int scripts = 0, sheets = 0;
    for (auto const& document : kStore) {
        auto body = decompress(document);
        // Fatal, because the body is dereferenced below.
        ASSERT_TRUE(body.ok()) << body.error().message;
        EXPECT_EQ(body->size(), document.served_size);
        // Holds only while compression makes each document smaller; a tiny asset could break it.
        EXPECT_LT(document.stored_size, document.served_size);
        // The recorded type must match the one derived from the extension, which also ties the
        // counts below to real file names.
        EXPECT_EQ(document.media_type, media_type_for(document.path));
        if (document.path == "/index.html")
            markup = *body;
        // The comparison is a bool, so it adds 1 for a match and 0 otherwise.
        scripts += document.media_type == "text/javascript";
        sheets += document.media_type == "text/css";
    }
    EXPECT_EQ(kStore.size(), 3u);
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(sheets, 1);
    EXPECT_NE(markup.find("lang=\"zh-CN\""), std::string::npos);
    EXPECT_NE(markup.find("<title>TALVORIN · 实时看盘</title>"), std::string::npos);
    // A second pass is needed because the markup may not have been seen yet when an asset comes up
    // in the first.
    for (auto const& document : kStore) {
        if (document.path != "/index.html") {
            EXPECT_NE(markup.find(std::string(document.path)), std::string::npos) << document.path;
        }
    }
}

TEST(CompiledStore, RefusesACorruptStream)
{
    unsigned char const garbage[] = { 1, 2, 3, 4, 5 };
    // The recorded size of 10 only sets the buffer; the stream is rejected by the decoder before
    // the size comparison is reached.
    StoredDocument broken { "/index.html", "text/html", garbage, sizeof garbage, 10 };
    auto body = decompress(broken);
    ASSERT_FALSE(body.ok());
    // The text before the colon names the failed step and document, the text after it the cause.
    EXPECT_EQ(body.error().message, "decompress /index.html: corrupt Brotli stream");
}

}
