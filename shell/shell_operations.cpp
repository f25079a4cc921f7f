/*
 * Builds the table of named operations through which a page reads app facts, exchanges events,
 * controls windows, opens addresses and restarts the program. Each handler checks its JSON
 * arguments first, then acts through App, GTK or the opener, and answers through its Reply with a
 * value or an error. Window operations share one path: window_op() finds the target by label and
 * hands it to a small action. Event operations instead work with the calling window's own label
 * and its listener table.
 */
#include "shell_operations.h"

#include "app.h"
#include "args.h"
#include "build_config.h"
#include "executable.h"
#include "number_args.h"
#include "opener.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace talvorin {

namespace {

// A missing key and a wrong type give different errors. An explicit null counts as a wrong type
// here, whereas optional_bool() treats it as left out.
Result<bool> required_bool(Json const& args, std::string_view op, std::string_view key)
{
    if (!args.is_object() || !args.contains(key))
        return Error { "command " + std::string(op) + " missing required key " + std::string(key) };
    auto const& value = args.at(key);
    if (!value.is_boolean())
        return invalid_args(op, key, "invalid type: " + json_type_name(value) + ", expected a boolean");
    return value.get<bool>();
}

// There are three outcomes, so callers test twice: first the Result for an error, then the inner
// optional for a value. For the key "focus", {"focus": null} and {} both give an empty optional,
// {"focus": false} gives false, and {"focus": 1} gives an error.
Result<std::optional<bool>> optional_bool(Json const& args, std::string_view op, std::string_view key)
{
    if (!args.is_object() || !args.contains(key) || args.at(key).is_null())
        return std::optional<bool> {};
    auto const& value = args.at(key);
    if (!value.is_boolean())
        return invalid_args(op, key, "invalid type: " + json_type_name(value) + ", expected a boolean");
    return std::optional<bool> { value.get<bool>() };
}

// The window an operation acts on: `label` when given, the caller otherwise.
Result<ShellWindow*> target_window(App& app, OpContext const& context, Json const& args, std::string_view op)
{
    // An error in reading the label is passed on instead of falling back to the caller, so a
    // malformed label cannot make the operation act on the wrong window.
    auto label = optional_text(args, op, "label");
    if (!label)
        return label.error();
    std::string name = label->value_or(context.window_label);
    if (auto* window = app.find(name))
        return window;
    return Error { std::string(op) + ": window `" + name + "` not found" };
}

using WindowAction = std::function<Result<Json>(App&, ShellWindow&, Json const& args)>;

// Wraps an action as an operation that answers once, with the lookup error or the action's result.
// The window is looked up at each call, not when the table is built, so no pointer to a closed
// window is held between calls. The name is copied into the handler because error messages need it
// as well.
PlatformOp window_op(App& app, std::string name, WindowAction action)
{
    return { name, [&app, name, action = std::move(action)](OpContext const& context, Json const& args, Reply reply) {
                auto window = target_window(app, context, args, name);
                if (!window) {
                    reply(window.error());
                    return;
                }
                reply(action(app, **window, args));
            } };
}

// An event's payload as the page sent it; null when it sent none.
std::string_view payload_of(OpContext const& context)
{
    // The result may view the context's own payload, which lives only while the handler runs, so
    // pass it on before the handler returns. The fallback is the JSON text null, four characters,
    // not an empty view.
    return context.payload.value_or("null");
}

Json size_json(int width, int height)
{
    return { { "width", width }, { "height", height } };
}

Json position_json(int x, int y)
{
    return { { "x", x }, { "y", y } };
}

// A window that is not yet realized has no GdkWindow and so counts as having none of the states.
// The state is a set of flags, which is why one bit is tested instead of comparing the whole
// value.
bool has_state(ShellWindow& window, GdkWindowState state)
{
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window.get()));
    return gdk && (gdk_window_get_state(gdk) & state);
}

// GTK 3 on native Wayland ignores keep-above and window positions.
bool on_native_wayland(ShellWindow& window)
{
    // Under XWayland the display is an X11 one, so this is false there and keep-above remains
    // available. Comparing the type's name avoids needing GDK's Wayland headers.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window.get()));
    return display && g_str_equal(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay");
}

// A null pointer and an empty string both become JSON null, so the page has a single "no text"
// case to handle.
Json text_or_null(char const* text)
{
    return text && *text ? Json(text) : Json(nullptr);
}

// Registers the operations that only read a window's state. Values come from GTK or GDK at the
// moment of the call, except for the always-on-top flag, which is kept in ShellWindow.
void add_window_queries(App& app, std::vector<PlatformOp>& ops)
{
    // Adapts a plain reader to a WindowAction by dropping the app and the arguments, so a query
    // can fail only while its window is being looked up. The reader is moved into the stored
    // handler because that handler outlives this function.
    auto query = [&](std::string name, std::function<Json(ShellWindow&)> read) {
        ops.push_back(window_op(app, std::move(name),
            [read = std::move(read)](App&, ShellWindow& window, Json const&) -> Result<Json> { return read(window); }));
    };
    query("window.is_visible", [](ShellWindow& w) { return Json(bool(gtk_widget_get_visible(GTK_WIDGET(w.window.get())))); });
    query("window.inner_size", [](ShellWindow& w) {
        int width = 0, height = 0;
        gtk_window_get_size(w.window.get(), &width, &height);
        return size_json(width, height);
    });
    // Includes the window manager's frame, unlike inner_size. Before the window is realized there
    // is no frame to measure, and the zeroed rectangle gives 0 by 0.
    query("window.outer_size", [](ShellWindow& w) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window.get()));
        GdkRectangle frame {};
        if (gdk)
            gdk_window_get_frame_extents(gdk, &frame);
        return size_json(frame.width, frame.height);
    });
    // The origin of the GDK window in root coordinates, or 0, 0 before the window is realized.
    query("window.inner_position", [](ShellWindow& w) {
        int x = 0, y = 0;
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window.get())))
            gdk_window_get_origin(gdk, &x, &y);
        return position_json(x, y);
    });
    query("window.outer_position", [](ShellWindow& w) {
        int x = 0, y = 0;
        gtk_window_get_position(w.window.get(), &x, &y);
        return position_json(x, y);
    });
    query("window.scale_factor", [](ShellWindow& w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w.window.get()))); });
    query("window.title", [](ShellWindow& w) { return text_or_null(gtk_window_get_title(w.window.get())); });
    // GTK 3 has no getter for keep-above, so the answer comes from the flag that set_always_on_top
    // stores. The display check keeps it false where keep-above has no effect, even if the flag is
    // set.
    query("window.is_always_on_top", [](ShellWindow& w) { return Json(w.always_on_top && !on_native_wayland(w)); });
    query("window.is_focused", [](ShellWindow& w) { return Json(bool(gtk_window_is_active(w.window.get()))); });
    query("window.is_resizable", [](ShellWindow& w) { return Json(bool(gtk_window_get_resizable(w.window.get()))); });
    // GTK 3 has no separate maximizable property, so the resizable one answers for it.
    query("window.is_maximizable", [](ShellWindow& w) { return Json(bool(gtk_window_get_resizable(w.window.get()))); });
    // The answer is fixed, but the target is still looked up, so an unknown label gives an error
    // here too.
    query("window.is_minimizable", [](ShellWindow&) { return Json(true); });
    query("window.is_closable", [](ShellWindow& w) { return Json(bool(gtk_window_get_deletable(w.window.get()))); });
    query("window.is_decorated", [](ShellWindow& w) { return Json(bool(gtk_window_get_decorated(w.window.get()))); });
    query("window.is_enabled", [](ShellWindow& w) { return Json(bool(gtk_widget_get_sensitive(GTK_WIDGET(w.window.get())))); });
    query("window.is_maximized", [](ShellWindow& w) { return Json(bool(gtk_window_is_maximized(w.window.get()))); });
    query("window.is_minimized", [](ShellWindow& w) { return Json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)); });
    query("window.is_fullscreen", [](ShellWindow& w) { return Json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); });
}

// Registers the operations that change a window. A null answer means the request was handed to
// GTK, not that the window manager has already carried it out.
void add_window_changes(App& app, std::vector<PlatformOp>& ops)
{
    ops.push_back(window_op(app, "window.close", [](App&, ShellWindow& w, Json const&) -> Result<Json> {
        // GTK queues a delete event, as the close button would, instead of destroying the window
        // here. A delete-event handler can therefore still keep it open, and the window still
        // exists while the answer is sent.
        gtk_window_close(w.window.get());
        return Json(nullptr);
    }));
    ops.push_back(window_op(app, "window.set_always_on_top", [](App&, ShellWindow& w, Json const& args) -> Result<Json> {
        auto value = required_bool(args, "window.set_always_on_top", "value");
        if (!value)
            return value.error();
        // Only switching on is refused; switching off goes through on any desktop and clears the
        // flag.
        if (*value && on_native_wayland(w))
            return Error { "window.set_always_on_top: this desktop (Wayland without XWayland) does not let an app keep "
                           "a window above others" };
        gtk_window_set_keep_above(w.window.get(), *value);
        // Has to follow each keep-above call, because window.is_always_on_top reads this flag.
        w.always_on_top = *value;
        return Json(nullptr);
    }));
    ops.push_back(window_op(app, "window.set_focus", [](App&, ShellWindow& w, Json const&) -> Result<Json> {
        gtk_window_present(w.window.get());
        return Json(nullptr);
    }));
    ops.push_back(window_op(app, "window.start_dragging", [](App&, ShellWindow& w, Json const&) -> Result<Json> {
        // Dragging follows the primary button the user is holding; without a
        // held button there is nothing to follow, and grabbing the pointer
        // anyway would leave it stuck.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window.get()));
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w.window.get())));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        // With no realized window or no pointer there is nothing to drag, which counts as success,
        // not as an error.
        if (!gdk || !pointer)
            return Json(nullptr);
        double x = 0, y = 0;
        GdkModifierType mask {};
        gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
        // The drag call expects root coordinates, so the position is taken relative to the root
        // window, not to this one. Fractions are cut off below: 640.7 becomes 640.
        gdk_window_get_device_position_double(gdk_get_default_root_window(), pointer, &x, &y, nullptr);
        if (mask & GDK_BUTTON1_MASK)
            gtk_window_begin_move_drag(w.window.get(), 1, int(x), int(y), GDK_CURRENT_TIME);
        return Json(nullptr);
    }));
    // Decides by the state GTK currently reports instead of a flag kept here, so a window
    // maximized through the window manager is restored correctly.
    ops.push_back(window_op(app, "window.internal_toggle_maximize", [](App&, ShellWindow& w, Json const&) -> Result<Json> {
        if (gtk_window_is_maximized(w.window.get()))
            gtk_window_unmaximize(w.window.get());
        else
            gtk_window_maximize(w.window.get());
        return Json(nullptr);
    }));
}

// Reads label, url, title, the pixel fields and then the switches, and stops at the first error,
// so nothing is created from partly valid arguments. Optional sizes, positions and switches that
// are left out or null keep the defaults of WindowOptions.
Result<WindowOptions> window_options(Json const& args)
{
    constexpr std::string_view op = "webview.create_window";
    WindowOptions options;
    auto label = required_text(args, op, "label");
    if (!label)
        return label.error();
    options.label = *label;
    auto url = required_text(args, op, "url");
    if (!url)
        return url.error();
    options.url = *url;
    auto title = optional_text(args, op, "title");
    if (!title)
        return title.error();
    options.title = title->value_or("");
    // Ties a key to its target and its accepted range so that one loop serves all six fields. A
    // width or height must be at least 1, a minimum may be 0, and positions may be negative, as
    // they are left of or above the origin.
    struct PixelField {
        char const* key;
        std::optional<int>* target;
        int min;
        int max;
    };
    // These two go through locals because the loop writes to optionals, while the options hold
    // plain numbers with defaults.
    std::optional<int> width, height;
    for (auto [key, target, min, max] : {
             PixelField { "width", &width, 1, kMaxWindowPixels },
             PixelField { "height", &height, 1, kMaxWindowPixels },
             PixelField { "minWidth", &options.min_width, 0, kMaxWindowPixels },
             PixelField { "minHeight", &options.min_height, 0, kMaxWindowPixels },
             PixelField { "x", &options.x, -kMaxWindowPixels, kMaxWindowPixels },
             PixelField { "y", &options.y, -kMaxWindowPixels, kMaxWindowPixels },
         }) {
        // For width, 800.5 is rounded to 801, while 0 and 20000 are refused as outside 1 to 16384.
        auto value = optional_pixels(args, op, key, min, max);
        if (!value)
            return value.error();
        // Tests whether a value was given, not whether it is non-zero, so an x of 0 is stored.
        if (*value)
            *target = **value;
    }
    options.width = width.value_or(options.width);
    options.height = height.value_or(options.height);
    struct BoolField {
        char const* key;
        bool* target;
    };
    for (auto [key, target] : { BoolField { "alwaysOnTop", &options.always_on_top },
             BoolField { "resizable", &options.resizable }, BoolField { "decorations", &options.decorations },
             BoolField { "focus", &options.focus } }) {
        auto value = optional_bool(args, op, key);
        if (!value)
            return value.error();
        // As with the pixels, this tests for presence: an explicit false overwrites a default of
        // true.
        if (*value)
            *target = **value;
    }
    return options;
}

}

// The handlers keep a reference to the app and run long after this returns, so the app must
// outlive the returned list.
std::vector<PlatformOp> shell_operations(App& app)
{
    std::vector<PlatformOp> ops;
    // The value is computed once, while the table is built, and then copied into its handler. That
    // suits only facts that stay the same while the process runs.
    auto constant = [&](std::string name, Json value) {
        ops.push_back({ std::move(name), [value](OpContext const&, Json const&, Reply reply) { reply(value); } });
    };
    constant("app.name", config::kProductName);
    constant("app.version", config::kVersion);
    constant("app.identifier", config::kIdentifier);
    constant("app.package_kind", text_or_null(config::kPackageKind));
    // These functions report the WebKitGTK library loaded at run time, which can differ from the
    // headers the program was built with.
    constant("app.shell_version", std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version())
            + "." + std::to_string(webkit_get_micro_version()));
    constant("app.supports_multiple_windows", true);

    ops.push_back({ "event.listen", [&app](OpContext const& context, Json const& args, Reply reply) {
                       auto event = required_text(args, "event.listen", "event");
                       auto handler = required_whole_number(args, "event.listen", "handler", 0, kMaxSafeInteger);
                       if (!event || !handler)
                           return reply(!event ? event.error() : handler.error());
                       // The handler id is filed under the event's name in the caller's own
                       // window, and the first listener for an event creates its entry. If that
                       // window is already gone, nothing is stored and the answer is still null.
                       if (auto* window = app.find(context.window_label))
                           window->listeners[*event].insert(*handler);
                       reply(Json(nullptr));
                   } });
    ops.push_back({ "event.unlisten", [&app](OpContext const& context, Json const& args, Reply reply) {
                       auto event = required_text(args, "event.unlisten", "event");
                       auto handler = required_whole_number(args, "event.unlisten", "handler", 0, kMaxSafeInteger);
                       if (!event || !handler)
                           return reply(!event ? event.error() : handler.error());
                       if (auto* window = app.find(context.window_label)) {
                           auto it = window->listeners.find(*event);
                           // The entry for an event is dropped with its last handler. With
                           // handlers 3 and 7 registered, removing 3 keeps the entry and removing
                           // 7 then erases it. An unknown event or id changes nothing and still
                           // succeeds.
                           if (it != window->listeners.end() && it->second.erase(*handler) && it->second.empty())
                               window->listeners.erase(it);
                       }
                       reply(Json(nullptr));
                   } });
    ops.push_back({ "event.emit", [&app](OpContext const& context, Json const& args, Reply reply) {
                       auto event = required_text(args, "event.emit", "event");
                       if (!event)
                           return reply(event.error());
                       // The payload is passed on as JSON text without being parsed here. The
                       // empty last argument names no target, where event.emit_to gives a window
                       // label.
                       app.emit(context.window_label, *event, payload_of(context), std::nullopt);
                       reply(Json(nullptr));
                   } });
    ops.push_back({ "event.emit_to", [&app](OpContext const& context, Json const& args, Reply reply) {
                       auto target = required_text(args, "event.emit_to", "target");
                       auto event = required_text(args, "event.emit_to", "event");
                       if (!target || !event)
                           return reply(!target ? target.error() : event.error());
                       // The target label is not looked up here, so the page gets null whether or
                       // not this handler's target exists.
                       app.emit(context.window_label, *event, payload_of(context), *target);
                       reply(Json(nullptr));
                   } });

    ops.push_back({ "window.list", [&app](OpContext const&, Json const&, Reply reply) { reply(Json(app.labels())); } });
    ops.push_back({ "webview.list", [&app](OpContext const&, Json const&, Reply reply) { reply(Json(app.labels())); } });
    add_window_queries(app, ops);
    add_window_changes(app, ops);

    ops.push_back({ "webview.create_window", [&app](OpContext const&, Json const& args, Reply reply) {
                       auto options = window_options(args);
                       if (!options)
                           return reply(options.error());
                       // Reached only after all the options have been read successfully. A failure
                       // is reported again under the operation's name, so the page can tell which
                       // call it belongs to.
                       auto window = app.create_window(*options);
                       if (!window)
                           return reply(make_error("webview.create_window", window.error().message));
                       reply(Json(nullptr));
                   } });

    ops.push_back({ "opener.open_url", [](OpContext const&, Json const& args, Reply reply) {
                       auto url = required_text(args, "opener.open_url", "url");
                       if (!url)
                           return reply(url.error());
                       // Built at the first call and then kept for the life of the process.
                       static auto const rules = config::opener_rules();
                       // This check has to stay ahead of launch_external(), which relies on its
                       // callers to have checked the address.
                       if (!opener_allows(rules, *url))
                           return reply(Error { "opener.open_url: address not on the allow-list: " + *url });
                       auto launched = launch_external(*url);
                       if (!launched)
                           return reply(make_error("opener.open_url", launched.error().message));
                       reply(Json(nullptr));
                   } });

    ops.push_back({ "process.restart", [&app](OpContext const&, Json const&, Reply reply) {
                       (void)start_new_instance();
                       // The answer is sent before the exit is requested, while the calling page
                       // is still there to receive it.
                       reply(Json(nullptr));
                       app.request_exit();
                   } });
    return ops;
}

}
