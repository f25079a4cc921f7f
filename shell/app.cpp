/*
 * Runs the desktop shell's windows and carries messages between the page in each WebKit view and
 * the native commands. A page message enters at on_script_message, passes the checks in
 * handle_message, and route hands it to the dispatcher or to a platform operation; the answer goes
 * back through page_reply, while events go out through emit. The windows live in m_windows, and
 * their signal handlers hold raw pointers to the entries, so a window leaves by being destroyed,
 * which ends in forget_window. start must register the document server before the first window
 * loads its address.
 */
#include "app.h"

#include "bridge_message.h"
#include "bridge_script.h"
#include "build_config.h"
#include "content_policy.h"
#include "document_server.h"
#include "document_store.h"
#include "event_delivery.h"
#include "json_text.h"
#include "notifications.h"
#include "permissions.h"
#include "sender_check.h"
#include "shell_operations.h"
#include "speech_ops.h"
#include "updater/settings.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace talvorin {

namespace {

// The secret that handle_message expects in messages from one window. Sixteen random bytes become
// 32 hexadecimal digits.
std::string random_token()
{
    unsigned char bytes[16] {};
    // A short read counts as a failure too. g_error ends the process, so no window is ever opened
    // with a token made from the zeroed buffer.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        g_error("cannot read random bytes for the bridge token");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // The high half of the byte comes first: 0xA7 gives index 10 and then 7, which appends
        // "a7". A byte below 16 keeps its leading zero, so the length is fixed.
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

// The user-script pattern for our document origin. WebKit compares hosts
// without ports, so a development origin's port is dropped here.
std::string own_origin_pattern()
{
    std::string origin = config::kDocumentOrigin;
    auto host = origin.find("://") + 3;
    if (auto port = origin.find(':', host); port != std::string::npos)
        origin.resize(port);
    return origin + "/*";
}

// The response the view's committed document came from.
CommittedDocument committed_document(WebKitWebView* view)
{
    // A null address or media type becomes an empty string. When the view has no main resource or
    // no response yet, status and media type keep the defaults of CommittedDocument.
    CommittedDocument document;
    char const* uri = webkit_web_view_get_uri(view);
    document.uri = uri ? uri : "";
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    if (!response)
        return document;
    document.status = webkit_uri_response_get_status_code(response);
    char const* media_type = webkit_uri_response_get_mime_type(response);
    document.media_type = media_type ? media_type : "";
    return document;
}

// Holds the page's pending reply (and the JavaScript context it belongs to)
// until the command answers, possibly long after the handler returned.
struct PendingReply {
    // Both pointers are owned references, taken in the constructor and given back in the
    // destructor. Copying is deleted because a copy would release them a second time.
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    PendingReply(WebKitScriptMessageReply* r, JSCValue* message)
        : reply(webkit_script_message_reply_ref(r))
        , context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))))
    {
    }
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;
    ~PendingReply()
    {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

Reply page_reply(JSCValue* message, WebKitScriptMessageReply* reply)
{
    // The callback holds the references through a shared pointer, so copies of it share one pair,
    // which is released when the last copy is gone. A successful result reaches the page as a
    // string of JSON text, a failure as the error message alone.
    auto pending = std::make_shared<PendingReply>(reply, message);
    return reply_once([pending](Result<Json> outcome) {
        if (outcome) {
            // The string has to be created in the context the message came from, which is why
            // PendingReply keeps that context alive.
            GObjectPtr<JSCValue> value(
                jsc_value_new_string(pending->context, to_json_text(outcome.value()).c_str()));
            webkit_script_message_reply_return_value(pending->reply, value.get());
        } else {
            webkit_script_message_reply_return_error_message(pending->reply, outcome.error().message.c_str());
        }
    });
}

bool same_origin_as_document(std::string const& uri)
{
    // An empty address is refused before origin_of sees it. The comparison is on the whole origin,
    // so a different scheme or port counts as foreign.
    return !uri.empty() && origin_of(uri) == config::kDocumentOrigin;
}

}

// The settings object and the list of operations are built once here and shared by all windows.
// The exit callback and the operations capture or receive this object, so it must outlive them and
// must not move.
App::App(Automation automation)
    : m_automation(automation)
    , m_dispatcher(all_commands([this] { request_exit(); }))
{
    m_context.reset(webkit_web_context_new());
    // One document, two windows at most: the smallest cache model fits.
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    m_settings.reset(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(m_settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(m_settings.get(), FALSE);
    // Software rendering without the compositor saves about 50 MB per web process.
    webkit_settings_set_hardware_acceleration_policy(m_settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // route takes the first entry with a matching name, so if two groups offered the same name,
    // the order here would decide: shell, updater, speech, notifications.
    m_operations = shell_operations(*this);
    for (auto&& op : updater_operations())
        m_operations.push_back(std::move(op));
    for (auto&& op : speech_operations())
        m_operations.push_back(std::move(op));
    for (auto&& op : notification_operations(*this))
        m_operations.push_back(std::move(op));
}

App::~App()
{
    // The windows go first, while the web context and the settings their views were built with
    // still exist. After that the context's own handler is disconnected, since it points at this
    // object.
    m_windows.clear();
    if (m_context)
        g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

// With automation on, no window is opened here. The main window is then created when the WebDriver
// session asks for its first view, which arrives through on_automation_started and
// automation_view.
Status App::start()
{
    // The content policy lists the link handler by its hash, computed from the same text that
    // make_window injects, so a change to that script changes the policy with it.
    std::vector<std::string> hashes { sha256_source(link_handler_script()) };
    auto hosts = config::policy_hosts();
    // The page fetches the update policy from the update server the updater uses.
    if (auto base = updater::update_base_override())
        hosts.update_origin = origin_of(*base);
    register_document_server(m_context.get(), content_policy(hosts, hashes));

    if (m_automation == Automation::On) {
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
        return ok_status();
    }
    open_window(config::kMainLabel, config::kMainTitle, std::string(config::kDocumentOrigin) + "/index.html");
    return ok_status();
}

ShellWindow& App::open_window(std::string const& label, std::string const& title, std::string const& url)
{
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, config::kMainWidth, config::kMainHeight);
    GdkGeometry geometry {};
    geometry.min_width = config::kMainMinWidth;
    geometry.min_height = config::kMainMinHeight;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    // make_window installs the scripts and connects the signals before the address is loaded. The
    // bridge is therefore present when the document starts, and on_load_changed sees the commit
    // that sets shows_interface.
    ShellWindow& shell_window = make_window(label, window, nullptr);
    webkit_web_view_load_uri(shell_window.view.get(), url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(window);
    return shell_window;
}

// Fills the given GTK window with a web view and adds the entry to m_windows. It loads nothing:
// the caller does that afterwards, or the WebDriver session does. A null `related` gives the view
// a place in m_context instead of in another view's web process.
ShellWindow& App::make_window(std::string const& label, GtkWindow* window, WebKitWebView* related)
{
    // Allocated on its own so that its address stays the same when m_windows grows or shifts; the
    // signal handlers below receive this raw pointer as their data.
    auto shell_window = std::make_unique<ShellWindow>();
    auto* self = shell_window.get();
    self->app = this;
    self->label = label;
    // Each window gets its own token, so a message carrying the token of another window fails the
    // comparison in handle_message.
    self->token = random_token();
    self->window = ref_object(window);

    self->content_manager.reset(webkit_user_content_manager_new());
    auto* scripts = self->content_manager.get();
    // The bridge and its secret go only into documents of our own origin; the
    // opener's link handler goes into every page.
    std::string bridge = bridge_script(label, self->token, updater::update_base_override().value_or(""));
    std::string pattern = own_origin_pattern();
    char const* own_origin[] = { pattern.c_str(), nullptr };
    // A null allow list means every page, a list with the pattern only our own origin. Both
    // scripts go into the top frame alone, so embedded frames get neither, and they run before any
    // script of the page.
    for (auto [source, allow] : { std::pair { bridge.c_str(), own_origin },
             std::pair { link_handler_script().data(), static_cast<char const**>(nullptr) } }) {
        WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(scripts, script);
        webkit_user_script_unref(script);
    }
    // The content manager belongs to this one window, so the window given as signal data is also
    // the one whose page sent the message.
    webkit_user_content_manager_register_script_message_handler_with_reply(scripts, "ipc", nullptr);
    g_signal_connect(scripts, "script-message-with-reply-received::ipc", G_CALLBACK(on_script_message), self);

    // A related view takes its web context from the view it is related to, so the context is
    // passed only in the other case.
    gboolean automated = m_automation == Automation::On;
    // A related view shares the web process of the first window.
    GtkWidget* view = related
        ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", scripts,
              "settings", m_settings.get(), "is-controlled-by-automation", automated, nullptr))
        : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager", scripts,
              "settings", m_settings.get(), "is-controlled-by-automation", automated, nullptr));
    self->view = ref_object(WEBKIT_WEB_VIEW(view));
    gtk_container_add(GTK_CONTAINER(window), view);

    // The handlers that change or remove the entry get the window as data. The policy handler gets
    // the App, because it needs only the automation mode.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), self);
    // The page suppresses its own context menu; the native one never shows.
    g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
        nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), self);

    m_windows.push_back(std::move(shell_window));
    return *self;
}

// Called from on_window_destroy for each way a window can go: the user, the page or request_exit.
// Erasing frees the entry, so the pointer must not be used afterwards. When the last window goes,
// the main loop ends.
void App::forget_window(ShellWindow* window)
{
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](auto const& w) { return w.get() == window; });
    if (it == m_windows.end())
        return;
    m_windows.erase(it); // its destructor disconnects the handlers that point at it
    if (m_windows.empty()) {
        // Set here too, so that a later request_exit or present_main does nothing while the
        // program is shutting down.
        m_exiting = true;
        gtk_main_quit();
    }
}

void App::request_exit()
{
    if (m_exiting)
        return;
    // Set at once and not in the idle callback, so a second request before the callback runs
    // queues nothing and present_main opens no new window.
    m_exiting = true;
    // Let the current reply reach the page before the windows go.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* app = static_cast<App*>(data);
            // The pointers are copied first because each destroy runs on_window_destroy and
            // forget_window, which erases from m_windows and would invalidate a loop over it.
            std::vector<GtkWindow*> windows;
            for (auto const& w : app->m_windows)
                windows.push_back(w->window.get());
            for (auto* window : windows)
                gtk_widget_destroy(GTK_WIDGET(window));
            // With no window open, forget_window never runs, so the loop has to be ended here. The
            // level check is there because gtk_main_quit needs a running main loop.
            if (gtk_main_level() > 0)
                gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        this);
}

// Brings the main window to the front, or opens it again if it has been closed while others are
// still open.
void App::present_main(std::string const& startup_id)
{
    if (m_exiting)
        return;
    ShellWindow* main = find(config::kMainLabel);
    if (!main) {
        // Under automation the WebDriver session opens the main window itself.
        if (m_automation == Automation::Off)
            open_window(config::kMainLabel, config::kMainTitle, std::string(config::kDocumentOrigin) + "/index.html");
        return;
    }
    // The starting process's id lets the window manager grant the focus.
    if (!startup_id.empty())
        gtk_window_set_startup_id(main->window.get(), startup_id.c_str());
    gtk_window_present(main->window.get());
}

ShellWindow* App::find(std::string_view label) const
{
    for (auto const& window : m_windows)
        if (window->label == label)
            return window.get();
    return nullptr;
}

std::vector<std::string> App::labels() const
{
    std::vector<std::string> labels;
    for (auto const& window : m_windows)
        labels.push_back(window->label);
    return labels;
}

Result<std::string> App::own_document_url(std::string const& url) const
{
    std::string base = std::string(config::kDocumentOrigin) + "/";
    GError* error = nullptr;
    gchar* resolved = g_uri_resolve_relative(base.c_str(), url.c_str(), G_URI_FLAGS_NONE, &error);
    if (!resolved) {
        // The failure is built before g_error_free, since it reads the message the GError owns.
        Error failure = make_error("invalid url " + url, error->message);
        g_error_free(error);
        return failure;
    }
    std::string text = resolved;
    g_free(resolved);
    if (origin_of(text) != config::kDocumentOrigin)
        return Error { "only the interface document may be loaded, not " + url };
    return text;
}

// Label and address are checked before any GTK window exists, so a refusal leaves nothing to undo.
// The returned pointer belongs to m_windows and is valid until that window is destroyed.
Result<ShellWindow*> App::create_window(WindowOptions const& options)
{
    if (options.label.empty())
        return Error { "a window needs a label" };
    if (find(options.label))
        return Error { "a window with label `" + options.label + "` already exists" };
    auto url = own_document_url(options.url);
    if (!url)
        return url.error();

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    // One minimum is enough to set the hint; the missing one becomes 0, which sets no limit in
    // that direction.
    if (options.min_width || options.min_height) {
        GdkGeometry geometry {};
        geometry.min_width = options.min_width.value_or(0);
        geometry.min_height = options.min_height.value_or(0);
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    // A position needs both coordinates. With only one of them the window is placed as if neither
    // had been given.
    if (options.x && options.y)
        gtk_window_move(window, *options.x, *options.y);
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_keep_above(window, options.always_on_top);
    gtk_window_set_focus_on_map(window, options.focus);
    // A window that should not take the focus refuses it while it is being shown. It accepts focus
    // again after show_all, so the user can still click into it and type.
    if (!options.focus)
        gtk_window_set_accept_focus(window, FALSE);

    // The oldest open window lends its web process; with none open the view starts on its own in
    // m_context.
    WebKitWebView* related = m_windows.empty() ? nullptr : m_windows.front()->view.get();
    ShellWindow& shell_window = make_window(options.label, window, related);
    shell_window.always_on_top = options.always_on_top;
    webkit_web_view_load_uri(shell_window.view.get(), url->c_str());
    gtk_widget_show_all(GTK_WIDGET(window));
    if (!options.focus)
        gtk_window_set_accept_focus(window, TRUE);
    return &shell_window;
}

// Sends an event to the windows whose page listens for it, or just to the one labelled `target` if
// that is given. A target that no longer exists matches nothing, and the event is dropped
// silently.
void App::emit(std::string const& source, std::string const& event, std::string_view payload_json,
    std::optional<std::string> const& target)
{
    // Written once, and only when some window listens: the board sends its
    // tick (about 110 kB on a busy day) every second whether or not the
    // widget is open.
    std::optional<std::string> script;
    for (auto const& window : m_windows) {
        if (target && window->label != *target)
            continue;
        auto listening = window->listeners.find(event);
        // An event name whose listeners have all been removed can still have an entry, so an empty
        // one counts as not listening.
        if (listening == window->listeners.end() || listening->second.empty())
            continue;
        if (!script)
            script = delivery_script(source, event, payload_json);
        // No callback is passed, so neither the script's result nor an error it throws comes back
        // here.
        webkit_web_view_evaluate_javascript(window->view.get(), script->c_str(), -1, nullptr, nullptr, nullptr,
            nullptr, nullptr);
    }
}

// Both conditions are needed: the label must be one that is granted calls, and the last committed
// document must be the interface. The second can change with each navigation.
bool App::may_call(ShellWindow const& window) const
{
    return is_granted_label(window.label) && window.shows_interface;
}

void App::handle_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply)
{
    // The reply is wrapped before the first check, so every refusal below also reaches the page
    // and its call does not stay pending.
    Reply answer = page_reply(message, reply);
    auto refuse = [&] { answer(Error { "bridge: call refused: the sender is not the interface" }); };
    // Cheapest checks first: a message from anything but the interface is
    // refused before it is converted or parsed.
    if (!jsc_value_is_string(message)) {
        answer(Error { "bridge: malformed message" });
        return;
    }
    if (!may_call(window)) {
        refuse();
        return;
    }
    // The length is read as a property of the JavaScript string, so an oversized message is
    // refused without being copied. It counts UTF-16 units, not bytes, and a message of exactly
    // kMaxMessageLength still passes.
    GObjectPtr<JSCValue> length(jsc_value_object_get_property(message, "length"));
    if (length && jsc_value_is_number(length.get()) && jsc_value_to_double(length.get()) > double(kMaxMessageLength)) {
        answer(Error { "bridge: message refused: longer than " + std::to_string(kMaxMessageLength) + " characters" });
        return;
    }
    // The views below point into this buffer, so it has to live until the message has been read.
    std::unique_ptr<gchar, decltype(&g_free)> text(jsc_value_to_string(message), g_free);
    std::string_view view(text.get());
    // The window's secret comes first in every message the bridge script writes.
    auto token = message_token(view);
    if (!token) {
        answer(Error { "bridge: malformed message" });
        return;
    }
    // Compared before read_bridge_message runs, so a wrong token costs no full parse. The page
    // gets the same words as for a document that is not the interface.
    if (!same_token(*token, window.token)) {
        refuse();
        return;
    }
    auto call = read_bridge_message(view);
    if (!call) {
        answer(call.error());
        return;
    }
    route(window, *call, std::move(answer));
}

// A name without a dot, such as get_endpoints, goes to the dispatcher. A dotted name must first
// pass check_permission for this window's label and then match an entry of m_operations.
void App::route(ShellWindow& window, BridgeCall const& call, Reply reply)
{
    std::string const& name = call.cmd;
    // Platform operations are "family.operation"; the seven commands have no dot.
    if (name.find('.') == std::string::npos) {
        m_dispatcher.dispatch(CallContext { window.label }, name, call.args, std::move(reply));
        return;
    }
    // Asked before the lookup, so a name that is not permitted gets the permission error whether
    // or not such an operation exists.
    if (auto allowed = check_permission(window.label, name); !allowed) {
        reply(allowed.error());
        return;
    }
    auto op = std::find_if(m_operations.begin(), m_operations.end(), [&](auto const& o) { return o.name == name; });
    if (op == m_operations.end()) {
        reply(Error { name + ": not supported by this shell" });
        return;
    }
    // Copied because an operation may send events after this call has returned, when the window
    // may be gone. emit then finds no window with that label and sends nothing.
    std::string label = window.label;
    // Payloads of our own making (the updater's progress) are written without
    // recursion, whatever they hold.
    auto emit_to_caller = [this, label](std::string const& event, Json const& payload) {
        emit(label, event, to_json_text(payload), label);
    };
    OpContext context { label, emit_to_caller, call.payload };
    try {
        // The reply is passed on without std::move because the catch block may still need it to
        // report an exception.
        op->handler(context, call.args, reply);
    } catch (std::exception const& e) {
        reply(make_error(name, e.what()));
    }
}

gboolean App::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
    gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    window->app->handle_message(*window, message, reply);
    // TRUE tells WebKit that the message is handled. The answer itself may come later, through the
    // reference held by PendingReply.
    return TRUE;
}

void App::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    // Until the commit the old document is still in place, so earlier load events must not change
    // its rights. Each commit judges the new document afresh, so a window that leaves the
    // interface loses its right to call.
    if (event == WEBKIT_LOAD_COMMITTED) {
        auto document = committed_document(view);
        window->shows_interface = is_interface_document(document, config::kDocumentOrigin);
        // A new document starts without listeners.
        window->listeners.clear();
    }
}

// FALSE leaves the decision to WebKit's default, while ignoring the decision and returning TRUE
// drops the request.
gboolean App::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
    gpointer data)
{
    auto* app = static_cast<App*>(data);
    if (app->m_automation == Automation::On)
        return FALSE; // the WebDriver session decides where the view goes
    // Requests from the page for a new window are dropped whatever their address; the page gets
    // further windows through create_window.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing address becomes an empty string, which matches neither condition below, so that
    // navigation is dropped.
    std::string target = uri ? uri : "";
    // Our windows show only our own document; external pages go through the opener.
    if (same_origin_as_document(target) || target.starts_with("about:"))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void App::on_view_close(WebKitWebView*, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    // Destroying the window runs on_window_destroy, which frees the entry, so `window` must not be
    // touched after this call.
    gtk_widget_destroy(GTK_WIDGET(window->window.get()));
}

void App::on_window_destroy(GtkWidget*, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    window->app->forget_window(window);
}

void App::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config::kProductName);
    unsigned major = 0, minor = 0, micro = 0;
    // Parts that cannot be read stay 0, and text after the third number is ignored: "1.4.2-beta"
    // gives 1, 4 and 2, "1.4" gives 1, 4 and 0.
    std::sscanf(config::kVersion, "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The App pointer is passed along as the data of the session's signal, where
    // on_automation_create_view casts it back.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

WebKitWebView* App::on_automation_create_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<App*>(data)->automation_view();
}

WebKitWebView* App::automation_view()
{
    // The session's first view is the main window with our document; further
    // views (WebDriver's "new window") get no permissions.
    if (!find(config::kMainLabel)) {
        ShellWindow& main = open_window(config::kMainLabel, config::kMainTitle,
            std::string(config::kDocumentOrigin) + "/index.html");
        return main.view.get();
    }
    // The counter is raised before use, so the first extra view is "automation-1". It never goes
    // down, so closing a window does not free its number.
    std::string label = "automation-" + std::to_string(++m_automation_windows);
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(window, config::kMainWidth, config::kMainHeight);
    // The list cannot be empty here, because the main window was found above. No address is
    // loaded; the session navigates the view itself.
    ShellWindow& shell_window = make_window(label, window, m_windows.front()->view.get());
    gtk_widget_show_all(GTK_WIDGET(window));
    return shell_window.view.get();
}

}
