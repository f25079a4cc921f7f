/*
 * Feeds is_interface_document a table of committed documents against one fixed origin. The rows
 * vary the address, the status and the media type, so each of the three can be seen to decide the
 * answer.
 */
#include "sender_check.h"

#include <gtest/gtest.h>

using namespace talvorin;

namespace {

constexpr char kOrigin[] = "talvorin://localhost";

struct SenderCase {
    char const* name;
    CommittedDocument document;
    bool accepted;
};

class InterfaceDocument : public testing::TestWithParam<SenderCase> { };

TEST_P(InterfaceDocument, IsOnlyMarkupOurServerAnswered)
{
    EXPECT_EQ(is_interface_document(GetParam().document, kOrigin), GetParam().accepted);
}

// The last argument names each test after its row, such as error_page, which a failing run then
// prints. gtest wants these names unique and made of letters, digits and underscores, so new rows
// must keep to that.
INSTANTIATE_TEST_SUITE_P(Documents, InterfaceDocument,
    testing::Values(SenderCase { "served_markup", { "talvorin://localhost/index.html", 200, "text/html" }, true },
        SenderCase { "served_widget", { "talvorin://localhost/index.html?view=widget", 200, "text/html" }, true },
        SenderCase { "served_fallback", { "talvorin://localhost/orders", 200, "text/html" }, true },
        // WebKit's error page, committed under the address that failed, as WebKitGTK reports it.
        SenderCase { "error_page", { "talvorin://localhost/%zz", 0, "text/html" }, false },
        SenderCase { "style_sheet_shown_as_text", { "talvorin://localhost/assets/index.css", 200, "text/css" }, false },
        SenderCase { "script_shown_as_text", { "talvorin://localhost/assets/index.js", 200, "text/javascript" }, false },
        SenderCase { "another_origin", { "http://127.0.0.1:8080/", 200, "text/html" }, false },
        SenderCase { "another_host_on_our_scheme", { "talvorin://localhost@evil.example/", 200, "text/html" }, false },
        SenderCase { "nothing_committed", { "", 0, "" }, false }),
    [](auto const& info) { return std::string(info.param.name); });

}
