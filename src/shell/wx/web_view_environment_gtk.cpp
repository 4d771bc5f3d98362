#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <wx/webview.h>

#include "shell/wx/web_view_environment.h"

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
  // Without a GPU render node WebKitGTK's DMA-BUF renderer paints nothing at
  // all (seen on virtual machines and Xvfb), so use its shared-memory path
  // there. Whoever sets the variable themselves keeps their choice.
  if (!has_render_node()) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

// WebKitGTK has no zoom keys of its own, and its data folders follow the
// program name: wx covers the rest.
wxWebView* new_web_view(wxWindow* parent, const wxString& url, const WindowSettings&) {
  return wxWebView::New(parent, wxID_ANY, url);
}

}  // namespace corvel::shell::wx
