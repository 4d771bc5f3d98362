#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <wx/webview.h>

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "platform/private_files.h"
#include "shell/wx/cookie_storage_gtk.h"
#include "shell/wx/service_workers_gtk.h"
#include "shell/wx/web_view_factory.h"

namespace corvel::shell::wx {
namespace {

bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

void prepare_web_view_environment(std::string_view identifier) {
  // WebKitGTK names its data and cache folders after the program name
  // ($XDG_DATA_HOME/<name>, $XDG_CACHE_HOME/<name>); the toolkit would take
  // the executable's file name.
  g_set_prgname(std::string(identifier).c_str());
  // Those folders hold the backend's whole responses, the pages' storage and
  // cookies: the user's alone, and so is all the engine writes into them.
  // One that cannot be closed is left to the engine as it is.
  platform::make_new_files_private();
  for (const char* base : {g_get_user_data_dir(), g_get_user_cache_dir()})
    (void)platform::close_folder_to_others(std::filesystem::path(base) / identifier);
  // Without a GPU render node WebKitGTK's DMA-BUF renderer paints nothing at
  // all (seen on virtual machines and Xvfb), so use its shared-memory path
  // there. Whoever sets the variable themselves keeps their choice.
  if (!has_render_node()) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

// WebKitGTK has no zoom keys of its own, and its data folders follow the
// program name: wx covers the rest. It makes the view at once, so a view
// handed out is made and never fails later.
wxWebView* new_web_view(wxWindow* parent, const wxString& url, const WindowSettings&,
                        WebViewOutcome outcome) {
  keep_cookies_in_data_folder();
  wxWebView* view = wxWebView::New(parent, wxID_ANY, url);
  if (view) hold_navigations_until_cleared(WEBKIT_WEB_VIEW(view->GetNativeBackend()));
  if (view && outcome.made) outcome.made();
  return view;
}

// WebKitGTK starts the view's web process with its first load, and a later
// navigation from about:blank stays in that process.
wxWebView* new_standby_web_view(wxWindow* parent, WebViewOutcome outcome) {
  keep_cookies_in_data_folder();
  wxWebView* view = wxWebView::New(parent, wxID_ANY, "about:blank");
  if (!view) return nullptr;
  // The window that takes it will show a page of the backend: the earlier
  // runs' workers go now, while the backend starts.
  clear_service_workers();
  hold_navigations_until_cleared(WEBKIT_WEB_VIEW(view->GetNativeBackend()));
  // Made once the blank page is in: its load must not count as the
  // window's page.
  view->Bind(wxEVT_WEBVIEW_LOADED, [made = std::move(outcome.made)](wxWebViewEvent& event) mutable {
    event.Skip();  // later loads belong to the window
    if (made) std::exchange(made, nullptr)();
  });
  return view;
}

// The blank page's place in the history is taken over, so the window's page
// is the first one there, as in a view made for it: the page's history.back()
// leads nowhere.
void open_in_standby_web_view(wxWebView& view, const wxString& url, const WindowSettings&) {
  const std::string quoted = nlohmann::json(url.utf8_string()).dump();
  view.RunScriptAsync(wxString::FromUTF8("location.replace(" + quoted + ")"));
}

}  // namespace corvel::shell::wx
