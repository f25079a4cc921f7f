#pragma once

#include <string>
#include <string_view>

namespace talvorin {

// The script injected at document start into the top frame of each of our web
// views, for documents of our own origin only. It defines `window.__shell`
// ({label, invoke, listen, unlisten}) over the "ipc" script-message handler.
// `token` is the window's secret: the native side accepts only messages that
// start with it, which subframes, other pages and later page scripts cannot
// forge or read. A non-empty `update_base` is announced as `__shell.updateBase`
// (test builds whose updater reads another update server than the built-in one).
std::string bridge_script(std::string_view label, std::string_view token, std::string_view update_base = {});

// The opener's link handler, injected into every page: hands "_blank" (or
// Ctrl/Shift-clicked) http(s)/mailto/tel links to `opener.open_url`.
std::string_view link_handler_script();

}
