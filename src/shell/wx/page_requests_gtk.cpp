// WebKitGTK side of new windows and downloads.
//
// wxWebView answers WebKit's "create" signal (window.open) by returning the
// very view that asked, which WebKit never expects: it aborts the whole
// process. Its handler is replaced here by one that hands the address over
// and creates nothing. Links and forms with a target come as wx's new-window
// event, whose policy decision wx has already ignored.
//
// A download's final name is taken (reserved, as an empty file) when it
// begins; the download is written under a temporary name beside it and
// renamed onto it once it is complete, so no half file ever carries the
// final name and no other download gets it; a failed or cancelled one is
// removed, its reservation with it.

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include <wx/app.h>

#include "shell/wx/diagnostics.h"
#include "shell/wx/page_requests.h"

namespace corvel::shell::wx {
namespace {

constexpr const char* hooks_key = "corvel-page-hooks";
constexpr const char* download_key = "corvel-download";
constexpr int notify_timeout_ms = 5'000;

struct PageHooks {
  NewWindowHook on_new_window;
  DownloadTargetHook download_target;
  std::string complete_title;
};

struct Download {
  DownloadTargetHook target;
  std::string complete_title;
  std::string suggested;
  std::string reserved;   // the final name, taken empty; until then empty
  std::string temporary;  // empty until a destination was chosen
  bool failed = false;
};

PageHooks* hooks_of(WebKitWebView* view) {
  return view ? static_cast<PageHooks*>(g_object_get_data(G_OBJECT(view), hooks_key)) : nullptr;
}

void hand_over_new_window(const PageHooks* hooks, std::string_view url) {
  if (hooks && hooks->on_new_window)
    hooks->on_new_window(url);
  else
    page_diagnostic("a new window was refused: " + page_address(url));
}

WebKitWebView* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  hand_over_new_window(hooks_of(view), uri ? uri : "");
  return nullptr;
}

// The notification is a courtesy: with no notification service, or no
// session bus at all, nothing is shown and nothing else changes.
void on_notified(GObject* bus, GAsyncResult* result, gpointer) {
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr))
    g_variant_unref(reply);
}

struct Notice {
  std::string title;
  std::string file_name;
};

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notice> notice(static_cast<Notice*>(data));
  if (GDBusConnection* bus = g_bus_get_finish(result, nullptr)) {
    char* body = g_markup_escape_text(notice->file_name.c_str(), -1);
    std::string app_name = wxTheApp ? wxTheApp->GetAppDisplayName().utf8_string() : "";
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "folder-download",
                                         notice->title.c_str(), body, &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, notify_timeout_ms,
                           nullptr, on_notified, nullptr);
    g_free(body);
    g_object_unref(bus);
  }
}

void notify_download_complete(const std::filesystem::path& file, const std::string& title) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Notice{title, file.filename().string()});
}

// What a download that did not make it leaves: its temporary file, and its
// reserved name while that is still the empty file we made.
void remove_temporary(Download& state) {
  if (!state.temporary.empty()) ::unlink(state.temporary.c_str());
  state.temporary.clear();
  struct stat reserved {};
  if (!state.reserved.empty() && ::lstat(state.reserved.c_str(), &reserved) == 0 &&
      S_ISREG(reserved.st_mode) && reserved.st_size == 0)
    ::unlink(state.reserved.c_str());
  state.reserved.clear();
}

// Moves the complete file onto its reserved name.
Result<std::filesystem::path> keep(Download& state) {
  if (::rename(state.temporary.c_str(), state.reserved.c_str()) != 0)
    return fail(std::string(g_strerror(errno)));
  return std::filesystem::path(state.reserved);
}

// An empty file beside `target`, hidden, in the same folder so that the
// final rename stays on one file system.
Result<std::string> make_temporary(const std::filesystem::path& target) {
  std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX.part")).string();
  int fd = g_mkstemp(temporary.data());
  if (fd < 0) return fail(std::string(g_strerror(errno)));
  ::close(fd);
  return temporary;
}

// Picks the download's place and makes its temporary file.
Result<> begin(Download& state, std::string_view suggested) {
  state.suggested = suggested;
  auto target = state.target(state.suggested);
  if (!target) return fail(target.error().message);
  state.reserved = target->string();
  auto temporary = make_temporary(*target);
  if (!temporary) {
    remove_temporary(state);
    return fail(temporary.error().message);
  }
  state.temporary = *temporary;
  return {};
}

// Gives the complete download its final name and tells the user.
void complete(Download& state) {
  auto kept = keep(state);
  if (!kept) {
    page_diagnostic("a finished download could not be kept: " + kept.error().message);
    remove_temporary(state);
    return;
  }
  state.temporary.clear();
  state.reserved.clear();
  notify_download_complete(*kept, state.complete_title);
}

gboolean on_decide_destination(WebKitDownload* download, char* suggested, gpointer) {
  auto* state = static_cast<Download*>(g_object_get_data(G_OBJECT(download), download_key));
  if (auto begun = begin(*state, suggested ? suggested : ""); !begun) {
    page_diagnostic("a download was refused: " + begun.error().message);
    webkit_download_cancel(download);
    return TRUE;
  }
  char* uri = g_filename_to_uri(state->temporary.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  auto* state = static_cast<Download*>(g_object_get_data(G_OBJECT(download), download_key));
  state->failed = true;
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    page_diagnostic("a download failed: " + std::string(error ? error->message : "unknown error"));
  remove_temporary(*state);
}

// Fails when the response announced more bytes than `received`; a body with
// a content encoding is not judged, its announced length is not the
// received one.
Result<> received_in_full(SoupMessageHeaders* headers, guint64 received) {
  if (!headers) return {};
  const char* encoding = soup_message_headers_get_one(headers, "Content-Encoding");
  if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return {};
  auto announced = static_cast<guint64>(soup_message_headers_get_content_length(headers));
  if (received >= announced) return {};
  return fail("the server sent " + std::to_string(received) + " of " + std::to_string(announced) +
              " bytes");
}

// Comes after "failed" too. WebKit reports a body the server broke off as
// finished; it is a failed download all the same.
void on_finished(WebKitDownload* download, gpointer) {
  auto* state = static_cast<Download*>(g_object_get_data(G_OBJECT(download), download_key));
  if (state->failed || state->temporary.empty()) return remove_temporary(*state);
  WebKitURIResponse* response = webkit_download_get_response(download);
  auto whole = received_in_full(response ? webkit_uri_response_get_http_headers(response) : nullptr,
                                webkit_download_get_received_data_length(download));
  if (!whole) {
    page_diagnostic("a download failed: " + whole.error().message);
    return remove_temporary(*state);
  }
  complete(*state);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  PageHooks* hooks = hooks_of(webkit_download_get_web_view(download));
  if (!hooks || !hooks->download_target) {
    page_diagnostic("a download was refused: this window keeps no downloads");
    webkit_download_cancel(download);
    return;
  }
  g_object_set_data_full(
      G_OBJECT(download), download_key,
      new Download{hooks->download_target, hooks->complete_title, {}, {}, {}, false},
      [](gpointer p) { delete static_cast<Download*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

// Every web view of the process shares its context; its downloads are
// watched once.
void watch_downloads(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), download_key)) return;
  g_object_set_data(G_OBJECT(context), download_key, GINT_TO_POINTER(1));
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace

void route_page_requests(wxWebView& view, const WindowSettings& settings) {
  auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
  auto* hooks = new PageHooks{settings.on_new_window, settings.download_target,
                              settings.download_complete_title};
  g_object_set_data_full(G_OBJECT(web_view), hooks_key, hooks,
                         [](gpointer p) { delete static_cast<PageHooks*>(p); });
  // GLib disconnects "matched" handlers only by closure, function or data;
  // wx's handler is found by the signal alone.
  guint create = g_signal_lookup("create", WEBKIT_TYPE_WEB_VIEW);
  while (gulong handler = g_signal_handler_find(web_view, G_SIGNAL_MATCH_ID, create, 0, nullptr,
                                                nullptr, nullptr))
    g_signal_handler_disconnect(web_view, handler);
  g_signal_connect(web_view, "create", G_CALLBACK(on_create), nullptr);
  view.Bind(wxEVT_WEBVIEW_NEWWINDOW, [web_view](wxWebViewEvent& event) {
    hand_over_new_window(hooks_of(web_view), event.GetURL().utf8_string());
  });
  watch_downloads(webkit_web_view_get_context(web_view));
}

}  // namespace corvel::shell::wx
