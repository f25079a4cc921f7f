/*
 * Shows desktop notifications over the session bus and turns a click on one into a match selection
 * in the main window. A goal request passes its argument checks, then show(), then
 * with_markup_known(), and ends in a Notify call whose answer supplies the id. That id is stored
 * with the match id in the one Notifier of the process, where on_signal() looks it up when the
 * service reports a click. No lock guards this shared state, so operations, replies and signals
 * have to run on the same thread.
 */
#include "notifications.h"

#include "app.h"
#include "args.h"
#include "build_config.h"
#include "gerror_text.h"
#include "json_text.h"

#include <gio/gio.h>

#include <deque>
#include <memory>
#include <optional>

namespace talvorin {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// When this time runs out the call finishes with an error, so the waiting operation is still
// answered.
constexpr int kCallTimeoutMs = 5000;
// Compared with std::string::size(), so it counts bytes: 333 Chinese characters of three UTF-8
// bytes each fit, 334 do not. The error text in bounded_text() spells the number out and has to
// change with it.
constexpr std::size_t kMaxText = 1000;
// Once a notification has dropped off this list, a click on it finds no match and does nothing.
constexpr std::size_t kRemembered = 20;

// What the notifications of this process need to outlive each call.
struct Notifier {
    App* app { nullptr };
    // Non-null also means that on_signal() is subscribed; connection() sets up both together.
    GDBusConnection* connection { nullptr };
    std::optional<bool> markup; // whether the service reads markup in bodies, once asked
    struct Shown {
        guint32 id;
        std::string match_id;
        std::string token; // activation token sent before the click, if any
    };
    std::deque<Shown> shown; // the latest ones, so a click finds its match

    // The pointer leads into the deque, so use it within the current callback only: a later erase
    // can invalidate it.
    Shown* find(guint32 id)
    {
        for (auto& s : shown)
            if (s.id == id)
                return &s;
        return nullptr;
    }
};

Notifier& notifier()
{
    static Notifier instance;
    return instance;
}

// The subscription names no signal, so all signals of the interface arrive here, including those
// about other programs' notifications. Ids that find() does not know are ignored.
void on_signal(GDBusConnection*, char const*, char const*, char const*, char const* signal, GVariant* parameters,
    gpointer)
{
    auto& n = notifier();
    if (g_str_equal(signal, "ActivationToken")) {
        guint32 id = 0;
        char const* token = nullptr;
        // "&s" borrows the text from the parameters without copying it, so it is not freed here
        // and has to be copied to be kept.
        g_variant_get(parameters, "(u&s)", &id, &token);
        if (auto* s = n.find(id))
            s->token = token ? token : "";
    } else if (g_str_equal(signal, "ActionInvoked")) {
        guint32 id = 0;
        char const* action = nullptr;
        // The action name needs no comparison, as show() registers a single action.
        g_variant_get(parameters, "(u&s)", &id, &action);
        auto* s = n.find(id);
        if (!s || !n.app)
            return;
        // The same event the score widget sends: the frame shows the board with
        // the match selected and brings the main window forward.
        n.app->present_main(s->token);
        // The payload is JSON text, so a match id of 42 held as a string is sent with its quotes,
        // as "42".
        n.app->emit("shell", "widget://select", to_json_text(Json(s->match_id)), std::string(config::kMainLabel));
    } else if (g_str_equal(signal, "NotificationClosed")) {
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // The reason is unpacked only because the tuple has two fields; the entry goes whatever it
        // says.
        std::erase_if(n.shown, [id](auto const& s) { return s.id == id; });
    }
}

// The first success is cached, which keeps the signal subscription single; a second one would
// handle each click twice. A failure is not cached, so the next call tries the bus again.
Result<GDBusConnection*> connection()
{
    auto& n = notifier();
    if (n.connection)
        return n.connection;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return Error { "notification: no session bus: " + take_error_message(error) };
    n.connection = bus;
    // Any sender: the service's unique name changes when it restarts.
    g_dbus_connection_signal_subscribe(bus, nullptr, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, nullptr, nullptr);
    return bus;
}

// Returns at once; `done` runs later with either an error or the reply. The reply is released as
// soon as `done` returns, so `done` must copy whatever it wants to keep. Floating `args` are taken
// over by the call.
void call_service(GDBusConnection* bus, char const* method, GVariant* args, std::function<void(Result<GVariant*>)> done)
{
    // GLib carries only a plain pointer to the callback, so the function moves to the heap; the
    // unique_ptr in the callback frees it on both paths.
    auto* pending = new std::function<void(Result<GVariant*>)>(std::move(done));
    g_dbus_connection_call(bus, kService, kPath, kInterface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Result<GVariant*>)>> done(
                static_cast<std::function<void(Result<GVariant*>)>*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (!reply) {
                (*done)(Error { "notification: no notification service: " + take_error_message(error) });
                return;
            }
            (*done)(reply);
            g_variant_unref(reply);
        },
        pending);
}

// Whether bodies are read as markup, asked once.
void with_markup_known(GDBusConnection* bus, std::function<void()> then)
{
    // Once the answer is known, `then` runs before this function returns; otherwise it runs from
    // the reply callback.
    if (notifier().markup) {
        then();
        return;
    }
    call_service(bus, "GetCapabilities", nullptr, [then = std::move(then)](Result<GVariant*> reply) {
        bool markup = false;
        // A failed call or a reply of another type counts as no markup, and that result is stored
        // too.
        if (reply && g_variant_is_of_type(*reply, G_VARIANT_TYPE("(as)"))) {
            GVariantIter* caps = nullptr;
            g_variant_get(*reply, "(as)", &caps);
            char const* cap = nullptr;
            while (g_variant_iter_next(caps, "&s", &cap))
                markup = markup || g_str_equal(cap, "body-markup");
            g_variant_iter_free(caps);
        }
        notifier().markup = markup;
        then();
    });
}

// Escapes only for a service that reads markup, where a bare ampersand or "<" would be taken as
// syntax. Elsewhere the escapes themselves would show up in the text. Call it once the markup
// answer is known, since an unknown answer counts as no.
std::string body_text(std::string const& body)
{
    if (!notifier().markup.value_or(false))
        return body;
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    std::string text = escaped;
    g_free(escaped);
    return text;
}

void show(App& app, std::string title, std::string body, std::string match_id, Reply reply)
{
    ShellWindow* main = app.find(config::kMainLabel);
    if (main && gtk_window_is_active(main->window.get())) {
        reply(Json { { "shown", false } }); // the user is looking at the board already
        return;
    }
    auto bus = connection();
    if (!bus) {
        reply(bus.error());
        return;
    }
    // `mutable` lets the match id and the reply be moved on into the next callback; without it
    // they would be copied.
    with_markup_known(*bus, [bus = *bus, title = std::move(title), body = std::move(body), match_id = std::move(match_id),
                                reply = std::move(reply)]() mutable {
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        // The list alternates key and label. "default" is the key that the notification standard
        // reserves for a click on the notification itself.
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "查看比赛");
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(config::kIdentifier));
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
        // The 0 means that no earlier notification is replaced, and -1 leaves the display time to
        // the service. g_variant_new copies the strings and consumes both builders, so neither is
        // cleared here.
        GVariant* args = g_variant_new("(susssasa{sv}i)", config::kProductName, 0u, config::kIdentifier, title.c_str(),
            body_text(body).c_str(), &actions, &hints, -1);
        call_service(bus, "Notify", args, [match_id = std::move(match_id), reply = std::move(reply)](Result<GVariant*> outcome) {
            if (!outcome) {
                reply(outcome.error());
                return;
            }
            guint32 id = 0;
            if (g_variant_is_of_type(*outcome, G_VARIANT_TYPE("(u)")))
                g_variant_get(*outcome, "(u)", &id);
            auto& shown = notifier().shown;
            shown.push_back({ id, match_id, {} });
            // The 21st entry pushes out the oldest one.
            while (shown.size() > kRemembered)
                shown.pop_front();
            reply(Json { { "shown", true }, { "id", id } });
        });
    });
}

Result<std::string> bounded_text(Json const& args, char const* key)
{
    auto text = required_text(args, "notification.goal", key);
    if (!text)
        return text.error();
    if (text->size() > kMaxText)
        return invalid_args("notification.goal", key, "longer than 1000 bytes");
    return *text;
}

}

std::vector<PlatformOp> notification_operations(App& app)
{
    // Clicks arrive outside any operation, so the app is kept here for on_signal() and must
    // outlive the subscription.
    notifier().app = &app;
    std::vector<PlatformOp> ops;
    ops.push_back({ "notification.goal", [&app](OpContext const&, Json const& args, Reply reply) {
                       auto title = bounded_text(args, "title");
                       auto body = bounded_text(args, "body");
                       auto match = bounded_text(args, "matchId");
                       // With several bad arguments, the first in the order title, body, matchId
                       // is reported.
                       if (!title || !body || !match)
                           return reply(!title ? title.error() : !body ? body.error() : match.error());
                       show(app, std::move(*title), std::move(*body), std::move(*match), std::move(reply));
                   } });
    ops.push_back({ "notification.check", [](OpContext const&, Json const&, Reply reply) {
                       auto bus = connection();
                       if (!bus)
                           return reply(bus.error());
                       call_service(*bus, "GetServerInformation", nullptr, [reply = std::move(reply)](Result<GVariant*> outcome) {
                           if (!outcome)
                               return reply(outcome.error());
                           // The name points into the reply, so the answer has to be built before
                           // this callback returns.
                           char const* name = "";
                           if (g_variant_is_of_type(*outcome, G_VARIANT_TYPE("(ssss)")))
                               g_variant_get(*outcome, "(&s&s&s&s)", &name, nullptr, nullptr, nullptr);
                           reply(Json { { "server", name } });
                       });
                   } });
    return ops;
}

}
