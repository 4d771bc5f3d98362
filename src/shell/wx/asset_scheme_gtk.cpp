// WebKitGTK side of the asset origin. The scheme is registered on the shared
// web context with a callback that needs no web view, so a page that asks for
// an asset after the window that first showed one is gone is still safe.

#include <webkit2/webkit2.h>

#include "shell/wx/asset_scheme.h"

namespace corvel::shell::wx {
namespace {

constexpr const char* scheme = "corvel";

void serve(WebKitURISchemeRequest* request, gpointer table) {
  auto body = load_asset(*static_cast<const EmbeddedTable*>(table),
                         webkit_uri_scheme_request_get_path(request));
  if (!body) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, body.error().message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gsize size = body->size();
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_memdup2(body->data(), size), size, g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), "text/html");
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(const EmbeddedTable& assets) {
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), scheme, serve,
                                         const_cast<EmbeddedTable*>(&assets), nullptr);
}

std::string asset_origin() {
  return std::string(scheme) + "://localhost";
}

std::string asset_url(std::string_view path) {
  return asset_origin() + "/" + std::string(path);
}

}  // namespace corvel::shell::wx
