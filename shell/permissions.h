#pragma once

#include "result.h"

#include <span>
#include <string>
#include <string_view>

namespace talvorin {

// The platform operations that the interface's windows may call, by family.
// One permission set, granted to the windows labelled "main" and "widget" and
// to no other window. Everything else, including operations that exist (such as
// resizing or moving a window by script, or exiting the process), is refused.
std::span<std::string_view const> allowed_operations();

// Operations the shell knows but the permission set leaves out: they exist as
// names so the refusal is deliberate rather than an accident of omission.
std::span<std::string_view const> refused_operations();

bool is_granted_label(std::string_view window_label);

// The permission decision for a platform operation called from a window.
// A refusal carries "Command {name} not allowed by ACL".
Status check_permission(std::string_view window_label, std::string_view operation);

Error acl_refusal(std::string_view operation);

}
