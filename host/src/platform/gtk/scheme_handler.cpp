#include "platform/gtk/scheme_handler.h"

#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace rivori::platform::gtk {

namespace {

constexpr const char* k_scheme = "rivori";

}  // namespace

void SchemeHandler::register_in(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(
        context, k_scheme,
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<SchemeHandler*>(self)->serve(request); }, this,
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, k_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_scheme);
}

void SchemeHandler::serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (auto token = core::PickedFiles::token_in(path ? path : ""); !token.empty()) return serve_picked(request, token);
    auto served = core::serve(m_assets, path ? path : "");
    GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
    GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(served.body.size()));
    webkit_uri_scheme_response_set_status(response, served.status, nullptr);
    // The content type must also be among the headers, or fetch() sees none.
    webkit_uri_scheme_response_set_content_type(response, served.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : served.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

namespace {

// A picked file is data for the page's scripts, never a document: the engine may not
// guess another type for it, and were it ever shown it would run in an origin of its own
// with nothing allowed (no script, no frame, no way to reach the app or the bridge).
constexpr const char* k_picked_policy = "sandbox; default-src 'none'";

void finish_picked(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, int status) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Security-Policy", k_picked_policy);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (size >= 0) soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void finish_picked_empty(WebKitURISchemeRequest* request, int status) {
    GObjectPtr<GInputStream> none = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
    finish_picked(request, none.get(), 0, status);
}

}  // namespace

// A file the user picked in the file dialog, read from disk as the page takes it. Opening
// it may wait on a slow or hung disk, so it is opened on a worker thread; the engine then
// reads the descriptor off this thread too (a file is not pollable).
void SchemeHandler::serve_picked(WebKitURISchemeRequest* request, std::string_view token) {
    auto path = m_picked.take(token);
    if (!path) return finish_picked_empty(request, 404);
    GTask* task = g_task_new(request, nullptr, [](GObject* source, GAsyncResult* result, gpointer) {
        auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
        auto* opened = static_cast<core::OpenedPick*>(g_task_propagate_pointer(G_TASK(result), nullptr));
        if (!opened || opened->refused) {
            const auto why = opened ? *opened->refused : core::PickedRefusal::unreadable;
            g_printerr("RIVORI: picked file not read (%s)\n", why == core::PickedRefusal::too_large   ? "too large"
                                                             : why == core::PickedRefusal::not_a_file ? "not a regular file"
                                                                                                      : "unreadable");
            finish_picked_empty(request, why == core::PickedRefusal::too_large ? 413 : 403);
        } else {
            GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(opened->fd, TRUE));
            finish_picked(request, stream.get(), static_cast<gint64>(opened->size), 200);
        }
        delete opened;
    }, nullptr);
    g_task_set_task_data(task, new std::filesystem::path(*path), [](gpointer data) { delete static_cast<std::filesystem::path*>(data); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        auto* opened = new core::OpenedPick(core::open_picked_file(*static_cast<std::filesystem::path*>(data)));
        g_task_return_pointer(task, opened, [](gpointer p) {
            auto* left = static_cast<core::OpenedPick*>(p);
            if (left->fd >= 0) ::close(left->fd);
            delete left;
        });
    });
    g_object_unref(task);
}

}  // namespace rivori::platform::gtk
