#pragma once

#include "bridge_message.h"
#include "dispatcher.h"
#include "gobject_ptr.h"
#include "platform_op.h"
#include "shell_window.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

enum class Automation {
    Off,
    On, // WebKitWebDriver drives the app; every window is created controlled by automation
};

// Settings of a window opened by the interface (`webview.create_window`).
struct WindowOptions {
    std::string label;
    std::string url;
    std::string title;
    int width { 800 };
    int height { 600 };
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<int> x;
    std::optional<int> y;
    bool always_on_top { false };
    bool resizable { true };
    bool decorations { true };
    bool focus { true };
};

// The desktop shell: one web context, the windows, the document server, the
// bridge transport and the platform operations. Lives on the GTK main thread.
class App {
public:
    explicit App(Automation automation);
    ~App();
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    // Registers the document server and, unless automation drives the app,
    // opens the main window.
    Status start();

    // Closes every window and ends the event loop (exit status 0).
    void request_exit();
    // True once the app is on its way out (an exit was asked for, or the last
    // window closed): a new start then waits for this process to go.
    bool ending() const { return m_exiting; }

    // Brings the main window forward (another start of the app asked for it),
    // opening it again when only the widget is left.
    void present_main(std::string const& startup_id);

    ShellWindow* find(std::string_view label) const;
    std::vector<std::string> labels() const;

    // Opens a window showing our own document; other addresses are refused.
    Result<ShellWindow*> create_window(WindowOptions const& options);

    // Delivers an application event to every listening window, or only to
    // `target` when given. `payload_json` is the payload's JSON text (valid JSON).
    void emit(std::string const& source, std::string const& event, std::string_view payload_json,
        std::optional<std::string> const& target);

    // Resolves an address the interface asks to load against our document
    // origin; refuses anything outside it.
    Result<std::string> own_document_url(std::string const& url) const;

private:
    ShellWindow& open_window(std::string const& label, std::string const& title, std::string const& url);
    ShellWindow& make_window(std::string const& label, GtkWindow* window, WebKitWebView* related);
    void forget_window(ShellWindow* window);
    void handle_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
    // The sender check on the window: one of ours, showing the interface document.
    bool may_call(ShellWindow const& window) const;
    void route(ShellWindow& window, BridgeCall const& call, Reply reply);
    WebKitWebView* automation_view();

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void on_view_close(WebKitWebView*, gpointer);
    static void on_window_destroy(GtkWidget*, gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer);

    Automation m_automation;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitSettings> m_settings;
    Dispatcher m_dispatcher;
    std::vector<PlatformOp> m_operations;
    std::vector<std::unique_ptr<ShellWindow>> m_windows;
    int m_automation_windows { 0 };
    bool m_exiting { false };
};

}
