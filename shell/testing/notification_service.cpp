// A stand-in freedesktop notification service for end-to-end tests: owns
// org.freedesktop.Notifications on the (private) session bus, prints every
// notification it is asked to show as one JSON line, and clicks one on request:
//
//   gdbus call --session --dest org.freedesktop.Notifications
//     --object-path /org/freedesktop/Notifications
//     --method com.talvorin.test.Notifications.Click ID
//
// Prints {"ready":true} once it owns the name.

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

constexpr char kPath[] = "/org/freedesktop/Notifications";
// GDBus checks incoming calls against this XML before on_call sees them, so the signatures here
// must agree with the format strings used there.
constexpr char kIntrospection[] = "<node>"
                                  "<interface name='org.freedesktop.Notifications'>"
                                  "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
                                  "<method name='GetServerInformation'><arg type='s' direction='out'/>"
                                  "<arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
                                  "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
                                  "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                  "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
                                  "<arg type='u' direction='out'/></method>"
                                  "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
                                  "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
                                  "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
                                  "</interface>"
                                  "<interface name='com.talvorin.test.Notifications'>"
                                  "<method name='Click'><arg type='u' direction='in'/></method>"
                                  "</interface></node>";

// Raised before use, so the first notification gets 1; the notification protocol does not allow 0
// as an id.
guint32 g_last_id = 0;

// Flushed after each line because stdout to a pipe is block-buffered, and a test waiting for the
// line would otherwise hang.
void print(nlohmann::json const& line)
{
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

// A null destination broadcasts the signal to every subscriber. The floating args variant is
// consumed by the call, so callers must not release it.
void emit(GDBusConnection* connection, char const* signal, GVariant* args)
{
    g_dbus_connection_emit_signal(connection, nullptr, kPath, "org.freedesktop.Notifications", signal, args, nullptr);
}

// Serves both interfaces, telling calls apart by method name alone, so names must stay distinct
// across the two. Each branch has to answer the invocation exactly once, which also gives up
// ownership of it; without an answer the caller waits until its timeout.
void on_call(GDBusConnection* connection, char const* sender, char const*, char const*, char const* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
    std::string name = method;
    if (name == "GetCapabilities") {
        char const* caps[] = { "actions", "body", nullptr };
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "talvorin-test", "talvorin", "1", "1.2"));
    } else if (name == "Notify") {
        char const *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        // The & strings point into parameters and are not freed. The actions iterator and the @
        // hints variant are owned here and released below.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
        nlohmann::json line { { "id", ++g_last_id }, { "app", app }, { "icon", icon }, { "summary", summary },
            { "body", body }, { "sender", sender }, { "actions", nlohmann::json::array() } };
        // Actions arrive as one flat array alternating key and label, and are printed in that same
        // flat form.
        char const* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action))
            line["actions"].push_back(action);
        // The hint is optional: the desktopEntry key appears in the line only when the sender gave
        // it as a string.
        char const* entry = nullptr;
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry))
            line["desktopEntry"] = entry;
        g_variant_iter_free(actions);
        g_variant_unref(hints);
        // Printed before the reply, so by the time the sender learns the id, the line is already
        // out.
        print(line);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_last_id));
    } else if (name == "CloseNotification") {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        // Reason 3 in the notification protocol means closed by a CloseNotification call.
        emit(connection, "NotificationClosed", g_variant_new("(uu)", id, 3u));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Click") {
        // Shown notifications are not kept, so the id is not checked: a click on an unknown one
        // still sends both signals.
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        // The action comes before the close, so a client that drops its record of the notification
        // on closing can still handle the click. "default" is the protocol's key for clicking the
        // notification itself.
        emit(connection, "ActionInvoked", g_variant_new("(us)", id, "default"));
        // Reason 2 means dismissed by the user.
        emit(connection, "NotificationClosed", g_variant_new("(uu)", id, 2u));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        // Keeps a method that is added to the XML but not handled above from leaving its caller
        // without an answer.
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s", method);
    }
}

}

int main()
{
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The two null entries are the property getter and setter; the XML declares no properties.
    static GDBusInterfaceVTable const vtable { on_call, nullptr, nullptr, {} };
    // Both interfaces share one path. They are registered before the name is requested, so a
    // client that sees the name appear can call the methods at once.
    for (int i = 0; node->interfaces[i]; ++i)
        g_dbus_connection_register_object(connection, kPath, node->interfaces[i], &vtable, nullptr, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Without queueing, a name already held by another service is reported through the second
    // callback straight away instead of leaving this process waiting in silence. That callback
    // also runs if the name is lost later.
    g_bus_own_name_on_connection(connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, char const*, gpointer) { print({ { "ready", true } }); },
        [](GDBusConnection*, char const*, gpointer data) {
            std::fprintf(stderr, "cannot own org.freedesktop.Notifications\n");
            g_main_loop_quit(static_cast<GMainLoop*>(data));
        },
        loop, nullptr);
    g_main_loop_run(loop);
    // Only the name-lost callback quits the loop, so getting here is always a failure.
    return 1;
}
