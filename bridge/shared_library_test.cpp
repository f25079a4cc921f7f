/*
 * Checks symbol lookup and failure reporting against the C library, whose functions are known and
 * need nothing installed, and against a library name that is not expected to open.
 */
#include "shared_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace talvorin {
namespace {

TEST(SharedLibrary, BindsTheNamedFunctionsOfAnOpenedLibrary)
{
    SharedLibrary library("libc.so.6");
    decltype(&::strlen) length = nullptr;
    int (*absolute)(int) = nullptr;
    library.bind(length, "strlen");
    library.bind(absolute, "abs");
    ASSERT_TRUE(library.status().ok());
    EXPECT_EQ(length("进球"), std::strlen("进球"));
    EXPECT_EQ(absolute(-3), 3);
}

// Both binds run in each case, showing that a later failure does not replace the earlier message:
// with two absent names, only the first is reported.
TEST(SharedLibrary, ReportsTheFirstFailure)
{
    struct Case {
        char const* soname;
        char const* first;
        char const* second;
        char const* message_start;
    };
    for (auto const& c : {
             Case { "libtalvorin-absent.so.0", "strlen", "abs", "cannot load: libtalvorin-absent.so.0: " },
             Case { "libc.so.6", "talvorin_absent_one", "talvorin_absent_two",
                 "cannot load: libc.so.6: talvorin_absent_one is missing" },
             Case { "libc.so.6", "strlen", "talvorin_absent_two",
                 "cannot load: libc.so.6: talvorin_absent_two is missing" },
         }) {
        SharedLibrary library(c.soname);
        void (*first)() = nullptr;
        void (*second)() = nullptr;
        library.bind(first, c.first);
        library.bind(second, c.second);
        auto status = library.status();
        ASSERT_FALSE(status.ok()) << c.soname << " " << c.first;
        // With position 0, `rfind` tests for a prefix, so the loader's own wording after the first
        // case's prefix is left open.
        EXPECT_EQ(status.error().message.rfind(c.message_start, 0), 0u) << status.error().message;
        EXPECT_EQ(second, nullptr);
    }
}

}
}
