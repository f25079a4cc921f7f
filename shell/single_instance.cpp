/*
 * Lets one process per session own a D-Bus name and turns later starts into a request to that
 * process. claim_instance exports an object, asks the bus for the name and, if another process
 * holds it, calls Activate there. on_method_call is the receiving end of that call and works
 * through the hooks given to claim_instance. When the owner is ending or does not answer,
 * wait_until_free waits for the name and the claim is tried again, up to a deadline. Without a bus
 * or a free name the result is Unguarded with a note that says why.
 */
#include "single_instance.h"

#include "build_config.h"
#include "gerror_text.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

namespace talvorin {

namespace {

constexpr char kObjectPath[] = "/com/talvorin/viewer";
constexpr char kInterface[] = "org.freedesktop.Application";
constexpr char kEndingError[] = "com.talvorin.viewer.Error.Ending";
constexpr char kIntrospection[] = "<node><interface name='org.freedesktop.Application'>"
                                  "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
                                  "<method name='Open'><arg type='as' name='uris' direction='in'/>"
                                  "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
                                  "<method name='ActivateAction'><arg type='s' name='action_name' direction='in'/>"
                                  "<arg type='av' name='parameter' direction='in'/>"
                                  "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
                                  "</interface></node>";

// The flag and replies of the bus's RequestName call.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// Limits how long a start can hang on an owner that never answers: after 10 seconds the request
// counts as failed and the wait for the name begins.
constexpr int kAskTimeoutMs = 10000;

// Shared by claim_instance, which fills it, and on_method_call, which is registered without user
// data and so has no other way to reach the hooks.
InstanceHooks& hooks()
{
    static InstanceHooks instance;
    return instance;
}

// The start-up id of the process that asked: X11's or Wayland's, whichever it carried.
std::string startup_id_of(GVariant* platform_data)
{
    // The order decides when both are present: the activation token wins. An empty value is
    // skipped like a missing one.
    for (char const* key : { "activation-token", "desktop-startup-id" }) {
        char const* value = nullptr;
        if (g_variant_lookup(platform_data, key, "&s", &value) && value && *value)
            return value;
    }
    return {};
}

void on_method_call(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer)
{
    // Tested before anything else, so an ending process does not accept a request it cannot serve.
    // The error makes ask_to_present return false in the other process, which then waits for the
    // name.
    if (hooks().ending && hooks().ending()) {
        g_dbus_method_invocation_return_dbus_error(invocation, kEndingError, "the running instance is ending");
        return;
    }
    if (std::strcmp(method, "ActivateAction") == 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "no actions");
        return;
    }
    // Activate(a{sv}) and Open(as, a{sv}): both bring the main window forward.
    GVariant* platform_data = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    // platform_data is the last argument of both methods: index 0 of Activate, index 1 of Open.
    // The id is copied into a string, so it outlives the unref below.
    std::string startup_id = startup_id_of(platform_data);
    g_variant_unref(platform_data);
    if (hooks().present)
        hooks().present(startup_id);
    // An empty reply is what ask_to_present counts as success, so it goes out only after the hook
    // has run.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* call_bus(GDBusConnection* connection, char const* method, GVariant* args, GVariantType const* reply,
    GError** error)
{
    return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", method, args, reply, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
}

bool name_has_owner(GDBusConnection* connection)
{
    GVariant* reply = call_bus(connection, "NameHasOwner", g_variant_new("(s)", config::kIdentifier),
        G_VARIANT_TYPE("(b)"), nullptr);
    // A failed query counts as "no owner". wait_until_free then ends early, and the next
    // RequestName settles who has the name.
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// Asks the running instance to bring its main window forward.
bool ask_to_present(GDBusConnection* connection)
{
    GVariantBuilder data;
    g_variant_builder_init(&data, G_VARIANT_TYPE("a{sv}"));
    if (char const* id = std::getenv("DESKTOP_STARTUP_ID"); id && *id)
        g_variant_builder_add(&data, "{sv}", "desktop-startup-id", g_variant_new_string(id));
    if (char const* token = std::getenv("XDG_ACTIVATION_TOKEN"); token && *token)
        g_variant_builder_add(&data, "{sv}", "activation-token", g_variant_new_string(token));
    // The no-auto-start flag keeps the bus from launching a new process if the owner has just
    // gone. The floating arguments are consumed by the call, so only the reply needs an unref.
    GVariant* reply = g_dbus_connection_call_sync(connection, config::kIdentifier, kObjectPath, kInterface, "Activate",
        g_variant_new("(a{sv})", &data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, nullptr, nullptr);
    if (!reply)
        return false; // ending, gone meanwhile, or not answering
    g_variant_unref(reply);
    return true;
}

// Waits until nobody owns the name, or the deadline (monotonic microseconds) passes.
bool wait_until_free(GDBusConnection* connection, gint64 deadline)
{
    // A private context lets the loop below handle just this signal and timer while the default
    // context stays idle. It must be pushed before subscribing, because GDBus delivers a signal to
    // the context that was the thread's default at that time.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    bool freed = false;
    bool late = false;
    guint subscription = g_dbus_connection_signal_subscribe(connection, "org.freedesktop.DBus",
        "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", config::kIdentifier,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, char const*, char const*, char const*, char const*, GVariant* parameters, gpointer data) {
            char const* new_owner = "";
            g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
            // An empty new owner means the name was released. A change to another owner leaves the
            // flag alone and the wait goes on.
            if (!*new_owner)
                *static_cast<bool*>(data) = true;
        },
        &freed, nullptr);
    // Asked after subscribing, so a release in between is not missed.
    if (!name_has_owner(connection))
        freed = true;
    // From microseconds to milliseconds: 2500000 left gives a timer of 2500. A deadline already
    // past gives 0, so the loop still ends.
    gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
    GSource* timer = g_timeout_source_new(guint(left_ms > 0 ? left_ms : 0));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(timer, context);
    while (!freed && !late)
        g_main_context_iteration(context, TRUE);
    // The timer and the subscription hold pointers to late and freed on this stack, so both must
    // go before the function returns.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return freed;
}

}

// Primary keeps the connection and the exported object. The other results after the export go
// through give_up, which withdraws the object again, so a process without the name does not answer
// for it.
InstanceClaim claim_instance(InstanceHooks given, bool take_over_only, int wait_ms)
{
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection)
        return { InstanceRole::Unguarded, "no session bus: " + take_error_message(error) };
    // Set before the object is exported, since on_method_call reads the hooks.
    hooks() = std::move(given);

    // Served from the default main context once the event loop runs; exported
    // before the name is ours, so no call to it can come too early.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static GDBusInterfaceVTable const vtable { on_method_call, nullptr, nullptr, {} };
    guint object = g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[0], &vtable, nullptr,
        nullptr, &error);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go whether or not it succeeded.
    g_dbus_node_info_unref(node);
    if (!object) {
        g_object_unref(connection);
        return { InstanceRole::Unguarded, "cannot export the instance object: " + take_error_message(error) };
    }
    auto give_up = [&](InstanceRole role, std::string note) {
        g_dbus_connection_unregister_object(connection, object);
        g_object_unref(connection);
        return InstanceClaim { role, std::move(note) };
    };

    // Fixed once, outside the loop, so repeated waits share one limit: a wait_ms of 5000 ends
    // 5000000 microseconds from now. The cast comes before the multiplication to keep it from
    // overflowing an int.
    gint64 deadline = g_get_monotonic_time() + gint64(wait_ms) * 1000;
    for (;;) {
        GVariant* reply = call_bus(connection, "RequestName", g_variant_new("(su)", config::kIdentifier, kDoNotQueue),
            G_VARIANT_TYPE("(u)"), &error);
        if (!reply)
            return give_up(InstanceRole::Unguarded, "cannot claim the bus name: " + take_error_message(error));
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        // Any other answer means another process has the name; the flag in the request keeps this
        // one out of the queue for it.
        if (answer == kPrimaryOwner || answer == kAlreadyOwner)
            return { InstanceRole::Primary, {} }; // the connection stays for the life of the process
        // In this mode the other instance is neither asked to come forward nor waited for.
        if (take_over_only)
            return give_up(InstanceRole::Unguarded, "another instance runs");
        if (ask_to_present(connection))
            return give_up(InstanceRole::Secondary, {});
        // The running instance is ending (a restart) or went away meanwhile.
        if (!wait_until_free(connection, deadline))
            return give_up(InstanceRole::Unguarded, "the running instance did not end in time");
    }
}

}
