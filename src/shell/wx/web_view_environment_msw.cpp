// The WebView2 side of the web views: the browser's arguments, the runtime
// check, and the settings wx does not reach, applied once the browser has made
// the view and before it shows its first page.

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <wx/timer.h>
#include <wx/webview.h>

#include "diagnostics.h"
#include "shell/wx/edge_msw.h"
#include "shell/wx/web_view_environment.h"

namespace corvel::shell::wx {
namespace {

// Features of Edge that have no place in an application's window: its own
// pop-ups over the page, its PDF window, and the download reputation checks.
constexpr const char* browser_arguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// WebView2 makes the view asynchronously, and wx tells nobody when it is
// there; the page waits until it is.
constexpr int poll_ms = 10;
constexpr int give_up_ms = 60'000;

// What waits for a view's WebView2 object; only ever touched on the loop thread.
std::map<wxWebView*, std::vector<std::function<void(ICoreWebView2*)>>> waiting;

void configure(ICoreWebView2* view, bool zoom_hotkeys) {
  ICoreWebView2Settings* view_settings = nullptr;
  if (SUCCEEDED(view->get_Settings(&view_settings))) {
    // Keyboard and wheel zoom: the zoom is ours, set from the text size.
    view_settings->put_IsZoomControlEnabled(zoom_hotkeys);
    view_settings->Release();
  }
  serve_assets(view);
}

}  // namespace

void prepare_web_view_environment(std::string_view) {
  // WebView2 reads its browser arguments from here when the host passes none,
  // which is what wx does in a MinGW build. Whoever sets the variable keeps
  // their choice, as WebView2 itself would let it win. The data folder is
  // wx's: the local data folder named after the program, which is our
  // identifier.
  if (!std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"))
    _putenv_s("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", browser_arguments);
}

namespace {

// An Edge view; once WebView2 has made it, what waits for it runs, in the
// order it asked, and then `then`.
wxWebView* new_edge_view(wxWindow* parent, std::function<void(wxWebView&)> then) {
  if (!wxWebView::IsBackendAvailable(wxWebViewBackendEdge)) {
    show_missing_runtime_dialog();
    return nullptr;
  }
  wxWebView* view = wxWebView::New(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                   wxWebViewBackendEdge);
  if (!view) return nullptr;
  // Owned by the handler below, so it goes with the view.
  auto timer = std::make_shared<wxTimer>(view);
  auto waited = std::make_shared<int>(0);
  view->Bind(
      wxEVT_TIMER,
      [view, then = std::move(then), timer, waited](wxTimerEvent&) {
        if (auto* native = static_cast<ICoreWebView2*>(view->GetNativeBackend())) {
          timer->Stop();
          auto ready = waiting.extract(view);
          if (!ready.empty())
            for (auto& run : ready.mapped()) run(native);
          then(*view);
        } else if ((*waited += poll_ms) >= give_up_ms) {
          timer->Stop();
          diagnostic("WebView2 did not make a web view within a minute");
        }
      },
      timer->GetId());
  view->Bind(wxEVT_DESTROY, [view](wxWindowDestroyEvent& event) {
    if (event.GetWindow() == view) waiting.erase(view);
    event.Skip();
  });
  timer->Start(poll_ms);
  return view;
}

}  // namespace

wxWebView* new_web_view(wxWindow* parent, const wxString& url, const WindowSettings& settings) {
  wxWebView* view = new_edge_view(parent, [url](wxWebView& view) { view.LoadURL(url); });
  // First of what waits: the page's settings and our assets, before anything
  // the window attaches.
  if (view)
    when_edge_ready(*view, [zoom_hotkeys = settings.zoom_hotkeys](ICoreWebView2* native) {
      configure(native, zoom_hotkeys);
    });
  return view;
}

// WebView2 starts the browser and its renderer when it makes the view.
wxWebView* new_standby_web_view(wxWindow* parent, std::function<void()> ready) {
  return new_edge_view(parent, [ready = std::move(ready)](wxWebView&) { ready(); });
}

void open_in_standby_web_view(wxWebView& view, const wxString& url,
                              const WindowSettings& settings) {
  when_edge_ready(view, [&view, url, zoom_hotkeys = settings.zoom_hotkeys](ICoreWebView2* native) {
    configure(native, zoom_hotkeys);
    view.LoadURL(url);
  });
}

void when_edge_ready(wxWebView& view, std::function<void(ICoreWebView2*)> ready) {
  if (auto* native = static_cast<ICoreWebView2*>(view.GetNativeBackend()))
    ready(native);
  else
    waiting[&view].push_back(std::move(ready));
}

}  // namespace corvel::shell::wx
