#pragma once

#include "gobject_ptr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <set>
#include <string>

namespace talvorin {

class App;

// One of the application's windows: a toplevel holding one web view whose
// content manager carries our injected scripts and the "ipc" handler.
// The App owns these; signal handlers that point here are disconnected in the
// destructor, before the references go.
struct ShellWindow {
    App* app { nullptr };
    std::string label;
    std::string token; // secret the injected bridge sends with every call
    GObjectPtr<GtkWindow> window;
    GObjectPtr<WebKitWebView> view;
    GObjectPtr<WebKitUserContentManager> content_manager;
    // Whether the document the view last committed is the interface our
    // document server answered (the sender check): decided at commit, so a
    // page still unloading cannot borrow the next one's standing.
    bool shows_interface { false };
    // Event name → handler ids registered by the page.
    std::map<std::string, std::set<long long>> listeners;
    bool always_on_top { false };

    ShellWindow() = default;
    ~ShellWindow()
    {
        if (content_manager)
            g_signal_handlers_disconnect_by_data(content_manager.get(), this);
        if (view)
            g_signal_handlers_disconnect_by_data(view.get(), this);
        if (window)
            g_signal_handlers_disconnect_by_data(window.get(), this);
    }
    ShellWindow(ShellWindow const&) = delete;
    ShellWindow& operator=(ShellWindow const&) = delete;
};

}
