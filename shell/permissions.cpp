/*
 * Answers whether a window may run an operation, by exact lookup in fixed tables. The window's
 * label is checked first, then the operation's name; both must be found, and anything unlisted is
 * refused. The table of refused names takes no part in the decision and is only handed out for
 * callers to read. The tables are constants, so the spans returned stay valid for the whole run.
 */
#include "permissions.h"

#include <algorithm>
#include <array>

namespace talvorin {

namespace {

// The size is written out, so it must change with the list: a count larger than the number of
// labels would leave empty ones, and an empty window label would then be granted.
constexpr std::array<std::string_view, 2> kGrantedLabels { "main", "widget" };

// One table serves both labels, so a name added here is granted to main and widget alike,
// notification.goal included. Names match whole and case-sensitively, with no wildcards:
// window.set_focus grants nothing else under window. Order does not matter to the lookup.
constexpr std::string_view kAllowed[] = {
    // Application: identity and versions, application-event listeners.
    "app.name", "app.version", "app.identifier", "app.package_kind", "app.shell_version",
    "app.register_listener", "app.remove_listener", "app.supports_multiple_windows",
    // Events.
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // Windows: every read-only query, the internal maximise toggle and four changing operations.
    "window.list", "window.scale_factor", "window.inner_position", "window.outer_position",
    "window.inner_size", "window.outer_size", "window.is_fullscreen", "window.is_minimized",
    "window.is_maximized", "window.is_focused", "window.is_decorated", "window.is_resizable",
    "window.is_maximizable", "window.is_minimizable", "window.is_closable", "window.is_visible",
    "window.is_enabled", "window.is_always_on_top", "window.title", "window.theme",
    "window.current_monitor", "window.primary_monitor", "window.available_monitors",
    "window.monitor_from_point", "window.cursor_position", "window.activity_name",
    "window.scene_identifier", "window.internal_toggle_maximize",
    "window.close", "window.set_always_on_top", "window.set_focus", "window.start_dragging",
    // Web views.
    "webview.create_window", "webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
    // Images.
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // Menus.
    "menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.remove_at",
    "menu.items", "menu.get", "menu.popup", "menu.create_default", "menu.set_as_app_menu",
    "menu.set_as_window_menu", "menu.set_as_windows_menu", "menu.set_as_help_menu", "menu.text",
    "menu.set_text", "menu.is_enabled", "menu.set_enabled", "menu.set_accelerator", "menu.is_checked",
    "menu.set_checked", "menu.set_icon",
    // Tray.
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_menu", "tray.set_tooltip", "tray.set_title", "tray.set_visible", "tray.set_temp_dir_path",
    "tray.set_show_menu_on_left_click",
    // Paths.
    "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname",
    "path.extname", "path.basename", "path.is_absolute",
    // Resources.
    "resources.close",
    // URL opener: opening a URL only (further checked against the allow-list).
    "opener.open_url",
    // Process control: restart only.
    "process.restart",
    // Mandarin speech of the goal alerts (the web view has no Chinese voice here).
    "speech.speak", "speech.check",
    // Desktop notifications of goals (the main window's; the widget has no use for them).
    "notification.goal", "notification.check",
    // Updater.
    "updater.check", "updater.download", "updater.install", "updater.download_and_install",
};

constexpr std::string_view kRefused[] = {
    "window.set_size", "window.set_min_size", "window.set_max_size", "window.set_position",
    "window.set_title", "window.set_resizable", "window.set_decorations", "window.set_fullscreen",
    "window.maximize", "window.unmaximize", "window.minimize", "window.unminimize", "window.show",
    "window.hide", "window.destroy", "window.center", "window.start_resize_dragging",
    "window.set_always_on_bottom", "window.set_ignore_cursor_events", "window.set_icon",
    "webview.set_size", "webview.set_position", "webview.navigate", "webview.close",
    "opener.open_path", "opener.reveal_item_in_dir",
    "process.exit",
};

}

std::span<std::string_view const> allowed_operations()
{
    return kAllowed;
}

std::span<std::string_view const> refused_operations()
{
    return kRefused;
}

bool is_granted_label(std::string_view window_label)
{
    return std::find(kGrantedLabels.begin(), kGrantedLabels.end(), window_label) != kGrantedLabels.end();
}

// Both refusals use this text, so the message does not tell whether the window or the operation
// was the reason.
Error acl_refusal(std::string_view operation)
{
    return Error { "Command " + std::string(operation) + " not allowed by ACL" };
}

Status check_permission(std::string_view window_label, std::string_view operation)
{
    // A window with any other label is refused even app.name, which both granted windows may call.
    if (!is_granted_label(window_label))
        return acl_refusal(operation);
    // A misspelt or newly added operation ends here too: window.set_size and a name in neither
    // table get the same answer.
    if (std::find(std::begin(kAllowed), std::end(kAllowed), operation) == std::end(kAllowed))
        return acl_refusal(operation);
    return ok_status();
}

}
