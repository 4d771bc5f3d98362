// The WebView2 side of the web views: the browser's arguments, the runtime
// check, the settings wx does not reach, applied once the browser has made
// the view and before it shows its first page, and the view's first page held
// until the scripts every document must have are in place.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <wx/msw/webview_edge.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include "platform/win32/hresult.h"
#include "shell/wx/diagnostics.h"
#include "shell/wx/edge_msw.h"
#include "shell/wx/service_workers_msw.h"
#include "shell/wx/web_view_factory.h"

namespace corvel::shell::wx {
namespace {

// Features of Edge that have no place in an application's window: its own
// pop-ups over the page, its PDF window, and the download reputation checks.
// The browser is started with them (the environment's options); nothing of
// it reaches the process's environment, so what the browser or the shell
// starts later does not inherit them.
constexpr const wchar_t* browser_arguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// WebView2 makes the view asynchronously, and wx tells nobody when it is
// there; the page waits until it is. A browser that has not answered by the
// limit is not going to: the window is given up rather than left blank.
constexpr int poll_ms = 10;
constexpr std::chrono::seconds give_up{20};

// What a view waits for, touched on the loop thread only.
struct EdgeView {
  // This view's own number: the browser's late answers name it, since a
  // view made after this one is gone may be given the same address.
  std::uint64_t serial = 0;
  // Run with the view's WebView2 object once the browser has made it.
  std::vector<std::function<void(ICoreWebView2*)>> when_ready;
  // Document scripts added but not yet confirmed by the browser, and what
  // waits for them: a page loaded before then would run without them.
  int scripts_pending = 0;
  std::vector<std::function<void()>> after_scripts;
};
std::map<wxWebView*, EdgeView> views;

// The view's entry, made with a serial of its own on first use.
EdgeView& entry_of(wxWebView* view) {
  static std::uint64_t last_serial = 0;
  auto [found, made] = views.try_emplace(view);
  if (made) found->second.serial = ++last_serial;
  return found->second;
}

// The page's text size is ours (the zoom follows the system's text size), so
// the browser draws at the monitor's scale alone rather than folding the
// user's text scaling in once more.
void follow_monitor_scale(wxWebView& view) {
  auto* controller = static_cast<ICoreWebView2Controller*>(
      static_cast<wxWebViewEdge&>(view).GetNativeController());
  if (!controller) return;
  auto* scaled = query<ICoreWebView2Controller3>(controller, IID_ICoreWebView2Controller3);
  if (!scaled) return;
  scaled->put_ShouldDetectMonitorScaleChanges(FALSE);
  scaled->put_RasterizationScale(view.GetDPIScaleFactor());
  scaled->Release();
}

// WebView2 paints white until the page has drawn; a window with a page
// background of its own shows that instead, as its frame already does.
void paint_page_background(wxWebView& view) {
  auto colour = page_colour_of(view.GetParent());
  if (!colour) return;
  auto* controller = static_cast<ICoreWebView2Controller*>(
      static_cast<wxWebViewEdge&>(view).GetNativeController());
  if (!controller) return;
  auto* painted = query<ICoreWebView2Controller2>(controller, IID_ICoreWebView2Controller2);
  if (!painted) return;
  painted->put_DefaultBackgroundColor(
      COREWEBVIEW2_COLOR{255, colour->Red(), colour->Green(), colour->Blue()});
  painted->Release();
}

void configure(wxWebView& view, ICoreWebView2* native, bool zoom_hotkeys) {
  paint_page_background(view);
  ICoreWebView2Settings* view_settings = nullptr;
  if (SUCCEEDED(native->get_Settings(&view_settings))) {
    // Keyboard and wheel zoom: the zoom is ours, set from the text size.
    view_settings->put_IsZoomControlEnabled(zoom_hotkeys);
    // wx turns web messages off unless a handler of its own is registered;
    // the command bridge travels by them.
    view_settings->put_IsWebMessageEnabled(TRUE);
    view_settings->Release();
  }
  follow_monitor_scale(view);
  view.Bind(wxEVT_DPI_CHANGED, [&view](wxDPIChangedEvent& event) {
    event.Skip();
    follow_monitor_scale(view);
  });
  serve_assets(native);
}

void run_after_scripts(wxWebView* view) {
  auto found = views.find(view);
  if (found == views.end() || found->second.scripts_pending > 0) return;
  for (auto& run : std::exchange(found->second.after_scripts, {})) run();
}

// `then` once the view's document scripts are all in place.
void after_document_scripts(wxWebView& view, std::function<void()> then) {
  entry_of(&view).after_scripts.push_back(std::move(then));
  run_after_scripts(&view);
}

// A page of the backend waits until the service workers of earlier runs are
// gone, so that none of them answers it; the shell's own pages do not.
void wait_for_service_workers(wxWebView& view, ICoreWebView2* native, const WebviewUrl& url) {
  if (std::holds_alternative<AppUrl>(url)) return;
  wxWebView* key = &view;
  ++views[key].scripts_pending;
  clear_service_workers(native, [key] {
    auto found = views.find(key);
    if (found == views.end()) return;
    --found->second.scripts_pending;
    run_after_scripts(key);
  });
}

void view_ready(wxWebView& view, ICoreWebView2* native,
                const std::function<void(wxWebView&)>& then) {
  auto waiting = std::exchange(entry_of(&view).when_ready, {});
  for (auto& run : waiting) run(native);
  after_document_scripts(view, [&view, then] { then(view); });
}

std::string failure_reason(const wxWebViewEvent& event) {
  return "WebView2: " + event.GetString().utf8_string() + ": " +
         platform::hresult_text(static_cast<HRESULT>(event.GetExtraLong()));
}

// Watches a view until the browser has made it: then what waits for it runs,
// in the order it asked, and then `then` once its document scripts are in;
// or `failed` once, when the browser reports that it could not make the view
// or has not made it by the limit.
void watch_creation(wxWebView* view, std::function<void(wxWebView&)> then,
                    std::function<void(std::string)> failed) {
  auto timer = std::make_shared<wxTimer>(view);  // owned by the handler, so it goes with the view
  const auto deadline = std::chrono::steady_clock::now() + give_up;
  // Told once, whichever of the browser's report and the limit comes first.
  auto once = std::make_shared<std::function<void(std::string)>>(std::move(failed));
  auto fail = [view, timer, once](std::string reason) {
    timer->Stop();
    views.erase(view);
    if (auto failed = std::exchange(*once, nullptr)) failed(std::move(reason));
  };
  view->Bind(wxEVT_WEBVIEW_ERROR, [view, fail](wxWebViewEvent& event) {
    // Creation failures come with no address, and only before the view exists.
    if (event.GetURL().empty() && !view->GetNativeBackend())
      fail(failure_reason(event));
    else
      event.Skip();
  });
  view->Bind(
      wxEVT_TIMER,
      [view, then = std::move(then), timer, deadline, fail](wxTimerEvent&) {
        if (auto* native = static_cast<ICoreWebView2*>(view->GetNativeBackend())) {
          timer->Stop();
          view_ready(*view, native, then);
        } else if (std::chrono::steady_clock::now() >= deadline) {
          fail("WebView2 made no web view within " + std::to_string(give_up.count()) + " s");
        }
      },
      timer->GetId());
  view->Bind(wxEVT_DESTROY, [view](wxWindowDestroyEvent& event) {
    if (event.GetWindow() == view) views.erase(view);
    event.Skip();
  });
  timer->Start(poll_ms);
}

wxWebView* new_edge_view(wxWindow* parent, std::function<void(wxWebView&)> then,
                         std::function<void(std::string)> failed) {
  if (!wxWebView::IsBackendAvailable(wxWebViewBackendEdge)) {
    show_missing_runtime_dialog();
    return nullptr;
  }
  auto* view = new wxWebViewEdge();
  // A window with its page's colour: the view starts in it too, from the
  // browser's first frame (the controller's options).
  if (auto colour = page_colour_of(parent)) view->MSWSetDefaultBackgroundColour(*colour);
  // Without a border of its own: wx gives controls the theme's sunken edge,
  // which would frame the page inside the window. A browser that fails is
  // told later, as a creation failure of the view.
  if (!view->Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                    wxBORDER_NONE) &&
      !view->GetHWND()) {
    delete view;
    return nullptr;
  }
  watch_creation(view, std::move(then), std::move(failed));
  return view;
}

}  // namespace

void prepare_web_view_environment(std::string_view) {
  // The data folder is wx's: the local data folder named after the program,
  // which is our identifier.
  wxWebViewEdge::MSWSetBrowserArguments(browser_arguments);
}

wxWebView* new_web_view(wxWindow* parent, const wxString& url, const WindowSettings& settings,
                        WebViewOutcome outcome) {
  wxWebView* view = new_edge_view(
      parent,
      [url, made = std::move(outcome.made)](wxWebView& view) {
        view.LoadURL(url);
        if (made) made();
      },
      std::move(outcome.failed));
  // First of what waits: the page's settings and our assets, before anything
  // the window attaches.
  if (view)
    when_edge_ready(*view, [view, zoom_hotkeys = settings.zoom_hotkeys,
                            page = settings.url](ICoreWebView2* native) {
      configure(*view, native, zoom_hotkeys);
      wait_for_service_workers(*view, native, page);
    });
  return view;
}

// WebView2 starts the browser and its renderer when it makes the view.
wxWebView* new_standby_web_view(wxWindow* parent, WebViewOutcome outcome) {
  wxWebView* view = new_edge_view(
      parent,
      [made = std::move(outcome.made)](wxWebView&) {
        if (made) made();
      },
      std::move(outcome.failed));
  // The window that takes it will show a page of the backend: the earlier
  // runs' service workers go now, while the backend starts.
  if (view)
    when_edge_ready(*view, [](ICoreWebView2* native) { clear_service_workers(native, [] {}); });
  return view;
}

void open_in_standby_web_view(wxWebView& view, const wxString& url,
                              const WindowSettings& settings) {
  when_edge_ready(view, [&view, url, zoom_hotkeys = settings.zoom_hotkeys,
                         page = settings.url](ICoreWebView2* native) {
    configure(view, native, zoom_hotkeys);
    wait_for_service_workers(view, native, page);
    after_document_scripts(view, [&view, url] { view.LoadURL(url); });
  });
}

void when_edge_ready(wxWebView& view, std::function<void(ICoreWebView2*)> ready) {
  if (auto* native = static_cast<ICoreWebView2*>(view.GetNativeBackend()))
    ready(native);
  else
    entry_of(&view).when_ready.push_back(std::move(ready));
}

void add_document_script(wxWebView& view, ICoreWebView2* native, const std::wstring& script) {
  wxWebView* key = &view;
  const std::uint64_t serial = entry_of(key).serial;
  auto* done = new EdgeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                               HRESULT, LPCWSTR>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [key, serial](HRESULT result, LPCWSTR) {
        if (FAILED(result))
          diagnostic("a page script was refused: " + platform::hresult_text(result));
        auto found = views.find(key);
        if (found == views.end() || found->second.serial != serial) return S_OK;
        --found->second.scripts_pending;
        run_after_scripts(key);
        return S_OK;
      });
  ++entry_of(key).scripts_pending;
  if (FAILED(native->AddScriptToExecuteOnDocumentCreated(script.c_str(), done))) {
    --entry_of(key).scripts_pending;
    diagnostic("a page script could not be added");
  }
  done->Release();
}

}  // namespace corvel::shell::wx
