// WebView2 side of new windows and downloads.
//
// wx's Edge backend marks every new-window request handled, so WebView2
// never opens a popup, and reports the address as wx's new-window event.
//
// A download keeps WebView2's own handling and display: the browser writes
// it under a temporary name, gives it its final name only when it is
// complete and removes what a failed or cancelled download left. Only the
// place is ours: a free, safe name in the folder the hook names.

#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/win32/wide.h"
#include "shell/wx/diagnostics.h"
#include "shell/wx/edge_msw.h"
#include "shell/wx/page_requests.h"

namespace corvel::shell::wx {
namespace {

void hand_over_new_window(const NewWindowHook& on_new_window, std::string_view url) {
  if (on_new_window)
    on_new_window(url);
  else
    page_diagnostic("a new window was refused: " + page_address(url));
}

// The name the browser suggests, already without folder parts.
std::string suggested_name(ICoreWebView2DownloadStartingEventArgs* args) {
  LPWSTR path = nullptr;
  if (FAILED(args->get_ResultFilePath(&path)) || !path) return {};
  std::string name = platform::to_utf8(std::filesystem::path(path).filename().wstring());
  CoTaskMemFree(path);
  return name;
}

HRESULT place_download(const DownloadTargetHook& target,
                       ICoreWebView2DownloadStartingEventArgs* args) {
  if (!target) {
    page_diagnostic("a download was refused: this window keeps no downloads");
    return args->put_Cancel(TRUE);
  }
  auto place = target(suggested_name(args));
  if (!place) {
    page_diagnostic("a download was refused: " + place.error().message);
    return args->put_Cancel(TRUE);
  }
  return args->put_ResultFilePath(place->wstring().c_str());
}

void watch_downloads(ICoreWebView2* view, DownloadTargetHook target) {
  ICoreWebView2_4* view4 = nullptr;
  if (FAILED(view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(&view4)))) {
    diagnostic("downloads are left to the browser: the WebView2 runtime is too old");
    return;
  }
  auto* handler = new EdgeHandler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                  ICoreWebView2DownloadStartingEventArgs*>(
      IID_ICoreWebView2DownloadStartingEventHandler,
      [target = std::move(target)](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        return place_download(target, args);
      });
  EventRegistrationToken token;
  view4->add_DownloadStarting(handler, &token);
  handler->Release();
  view4->Release();
}

}  // namespace

void route_page_requests(wxWebView& view, const WindowSettings& settings) {
  view.Bind(wxEVT_WEBVIEW_NEWWINDOW, [hook = settings.on_new_window](wxWebViewEvent& event) {
    hand_over_new_window(hook, event.GetURL().utf8_string());
  });
  when_edge_ready(view, [target = settings.download_target](ICoreWebView2* native) {
    watch_downloads(native, target);
  });
}

}  // namespace corvel::shell::wx
