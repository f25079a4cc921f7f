/*
 * Answers page requests on the talvorin scheme from the compiled-in store. For each request,
 * answer splits the address, looks up a document, decompresses it in full and hands WebKit a
 * memory stream with its headers; a step that fails ends the request through fail. The policy text
 * is the one piece of shared state, owned by the scheme registration and read by each request.
 */
#include "document_server.h"

#include "document_store.h"
#include "gobject_ptr.h"

#include <libsoup/soup.h>

#include <memory>

namespace talvorin {

namespace {

struct ServerState {
    std::string policy;
};

// Finishes the request, so the caller must return straight after it. The error is still ours after
// the call and is freed here.
void fail(WebKitURISchemeRequest* request, char const* message)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& state = *static_cast<ServerState const*>(data);
    // Only talvorin://localhost/ is ours; other hosts on the scheme get nothing.
    // Split by hand: GLib's parser refuses malformed escapes, which the
    // lookup answers with the markup document instead.
    char const* address = webkit_uri_scheme_request_get_uri(request);
    // A null address becomes "", which has no "://" and so ends as "unknown host".
    auto target = store::split_request_uri(address ? address : "");
    // The whole authority is compared, so "localhost:8080" is refused as well.
    if (!target || target->authority != "localhost") {
        fail(request, "unknown host");
        return;
    }
    auto const* document = store::lookup(store::kStore, target->path);
    if (!document) {
        fail(request, "the document store is empty");
        return;
    }
    auto body = store::decompress(*document);
    if (!body) {
        fail(request, body.error().message.c_str());
        return;
    }

    // The body moves to the heap so that the GBytes can use its buffer without a copy. The free
    // function deletes the string when the last reference goes, which is after this function
    // returns, since the stream holds one.
    auto* bytes = new std::string(std::move(body.value()));
    GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
        [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(gbytes));
    // Read before our reference to the bytes is dropped.
    gsize size = g_bytes_get_size(gbytes);
    g_bytes_unref(gbytes);

    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    // media_type is a string_view with no promise of a closing NUL, hence the temporary string,
    // which lives until the call returns.
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(document->media_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(document->media_type).c_str());
    if (store::is_markup(document->path))
        soup_message_headers_append(headers, "Content-Security-Policy", state.policy.c_str());
    // The response takes ownership of the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}

void register_document_server(WebKitWebContext* context, std::string policy)
{
    auto* state = new ServerState { std::move(policy) };
    // The registration owns the state from here on and deletes it through this callback.
    webkit_web_context_register_uri_scheme(context, "talvorin", answer, state,
        [](gpointer p) { delete static_cast<ServerState*>(p); });
}

}
