// The native entry: identity, the compiled-in window icon, the shell with its
// plugins and command dispatcher, the main window, then the event loop.

#include "app.h"
#include "build_config.h"
#include "document_store.h"
#include "executable.h"
#include "single_instance.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int fatal(std::string const& description)
{
    std::fprintf(stderr, "error while running talvorin viewer: %s\n", description.c_str());
    return 1;
}

void set_window_icon()
{
    using talvorin::store::kWindowIcon;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return;
    if (gdk_pixbuf_loader_write(loader, kWindowIcon.data(), kWindowIcon.size(), nullptr)
        && gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
            gtk_window_set_default_icon(icon);
    }
    g_object_unref(loader);
}

}

int main(int argc, char** argv)
{
    // The command line carries nothing but the automation switch that lets
    // WebKitWebDriver drive the app in end-to-end tests.
    auto automation = talvorin::Automation::Off;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = talvorin::Automation::On;

    // Where a restart starts the app again, fixed before an update can move it.
    (void)talvorin::executable_path();

    // JavaScriptCore's optimising tiers (DFG, and FTL above it) do not pay
    // for themselves here: the interface's script is short handlers run on
    // events, not long hot loops. Without them the web process holds about
    // 20 MB less on a busy board (1,200 matches, widget open) and uses no more
    // of a core; the baseline JIT stays. The web processes inherit this
    // environment; a value the user set still decides. Set before GTK starts
    // any thread.
    talvorin::keep_start_environment();
    g_setenv("JSC_useDFGJIT", "false", FALSE);
    // The script heap may otherwise grow to 32 MB before its first full
    // collection and never keeps less, while a board of 400 matches holds
    // about 10 MB of live objects: with 8 MB it settles at about twice what
    // is live, 5 to 10 MB less for the whole tree, and the same start. Busier
    // boards live above 8 MB, so they collect as before.
    g_setenv("JSC_largeHeapSize", "8388608", FALSE);
    // The views are drawn in software either way (their settings say never to
    // accelerate), but only this switch keeps WebKit from setting up OpenGL
    // (a GLX context on X11) before the first page loads: 20 to 30 ms of every
    // start, and the same pixels.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);

    g_set_prgname(talvorin::config::kProgramName);
    g_set_application_name(talvorin::config::kProductName);
    // GTK 3 on native Wayland can neither keep the score widget above other
    // windows nor place it: where the session offers XWayland (DISPLAY set),
    // run on it. GDK_BACKEND, when the user sets it, still decides.
    gdk_set_allowed_backends("x11,wayland");
    if (!gtk_init_check(&argc, &argv))
        return fatal("cannot open the display");
    // WM_CLASS (talvorin-viewer, talvorin-viewer): what the desktop entry's
    // StartupWMClass names, so the menu entry and the windows are one app.
    gdk_set_program_class(talvorin::config::kProgramName);
    set_window_icon();

    talvorin::App app(automation);
    // A second start brings the running app forward and ends here. A WebDriver
    // session always drives a process of its own.
    auto claim = talvorin::claim_instance(
        { [&app] { return app.ending(); }, [&app](std::string const& id) { app.present_main(id); } },
        automation == talvorin::Automation::On);
    if (claim.role == talvorin::InstanceRole::Secondary)
        return 0;
    if (claim.role == talvorin::InstanceRole::Unguarded && automation == talvorin::Automation::Off)
        std::fprintf(stderr, "talvorin-viewer: running without the one-instance guard: %s\n", claim.note.c_str());
    if (auto started = app.start(); !started)
        return fatal(started.error().message);
    gtk_main();
    return 0;
}
