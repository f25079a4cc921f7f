// The floor for the start-up benchmark: a bare WebKitGTK window of ours that
// shows the same compiled-in bundle on the same scheme, with WebKit's default
// settings and nothing else (no bridge, no policy, no permissions).

#include "document_store.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

void serve(WebKitURISchemeRequest* request, gpointer)
{
    using namespace talvorin::store;
    auto const* document = lookup(kStore, webkit_uri_scheme_request_get_path(request));
    auto body = document ? decompress(*document) : talvorin::Result<std::string>(talvorin::Error { "empty store" });
    if (!body) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, body.error().message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new(body->data(), body->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
        std::string(document->media_type).c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "talvorin", serve, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "talvorin://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
