/*
 * Checks the permission table from two sides. Rows of window label, operation and expected answer
 * run through check_permission, one test per row, with grants for "main" and "widget", refusals
 * for those two and refusals for other labels. A separate test walks the published lists
 * themselves, so a name added there later is held to the same rules without a new row.
 */
#include "permissions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace talvorin;

namespace {

struct PermissionCase {
    char const* label;
    char const* operation;
    bool allowed;
};

class Permission : public testing::TestWithParam<PermissionCase> { };

TEST_P(Permission, Decides)
{
    auto const& c = GetParam();
    auto decision = check_permission(c.label, c.operation);
    EXPECT_EQ(decision.ok(), c.allowed) << c.label << " " << c.operation;
    if (!c.allowed) {
        // The message is compared whole, with the operation put in unchanged: "window.hide" must
        // give "Command window.hide not allowed by ACL", and the empty name leaves two spaces in a
        // row after "Command".
        EXPECT_EQ(decision.error().message, std::string("Command ") + c.operation + " not allowed by ACL");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Permission,
    testing::Values(PermissionCase { "main", "window.set_always_on_top", true },
        PermissionCase { "widget", "window.set_always_on_top", true },
        PermissionCase { "widget", "window.start_dragging", true }, PermissionCase { "main", "window.close", true },
        PermissionCase { "main", "window.set_focus", true }, PermissionCase { "widget", "window.inner_size", true },
        PermissionCase { "main", "window.list", true }, PermissionCase { "main", "event.emit_to", true },
        PermissionCase { "widget", "event.listen", true }, PermissionCase { "main", "webview.create_window", true },
        PermissionCase { "main", "opener.open_url", true }, PermissionCase { "main", "process.restart", true },
        PermissionCase { "main", "app.version", true }, PermissionCase { "widget", "updater.check", true },
        PermissionCase { "main", "resources.close", true }, PermissionCase { "main", "speech.speak", true },
        PermissionCase { "widget", "speech.speak", true }, PermissionCase { "widget", "speech.check", true },
        PermissionCase { "main", "notification.goal", true }, PermissionCase { "main", "notification.check", true },
        // Changing operations the set leaves out, for both windows.
        PermissionCase { "main", "window.set_size", false }, PermissionCase { "widget", "window.set_size", false },
        PermissionCase { "widget", "window.set_position", false }, PermissionCase { "main", "window.maximize", false },
        PermissionCase { "main", "window.hide", false }, PermissionCase { "main", "process.exit", false },
        PermissionCase { "main", "opener.open_path", false }, PermissionCase { "main", "opener.reveal_item_in_dir", false },
        PermissionCase { "main", "shell.execute", false }, PermissionCase { "main", "fs.read_file", false },
        PermissionCase { "main", "", false }, PermissionCase { "main", "window.", false },
        // Other windows get nothing, not even read-only queries.
        PermissionCase { "automation-1", "window.list", false }, PermissionCase { "", "app.version", false },
        PermissionCase { "Main", "app.version", false }, PermissionCase { "widget2", "event.emit", false }));

TEST(PermissionTable, RefusedNamesAreNotGrantedAndAllowedNamesAreUnique)
{
    auto allowed = allowed_operations();
    for (auto refused : refused_operations()) {
        EXPECT_EQ(std::find(allowed.begin(), allowed.end(), refused), allowed.end()) << refused;
        // Asked for "main", a label that does hold grants, so the refusal comes from the operation
        // and not from the window.
        EXPECT_FALSE(check_permission("main", refused).ok()) << refused;
    }
    std::vector<std::string_view> sorted(allowed.begin(), allowed.end());
    // adjacent_find notices only equal neighbours, so the names are sorted first, on a copy
    // because the span is read-only.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // Names have the form family.operation; one without a dot is a mistake in the table.
    for (auto name : allowed)
        EXPECT_NE(name.find('.'), std::string_view::npos) << name;
}

}
