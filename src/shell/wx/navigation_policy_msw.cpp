// WebView2 side of the navigation policy. NavigationStarting comes for the
// window's own document only (a subframe's is FrameNavigationStarting), and
// again for each redirect (IsRedirected, the same navigation id), before the
// redirected address is asked; a cancelled navigation leaves the page
// intact. WebView2 cannot cancel a navigation to an about: address, and
// none is stopped.

#include <windows.h>

#include <WebView2.h>

#include <string>

#include <wx/app.h>

#include "platform/win32/wide.h"
#include "shell/wx/edge_msw.h"
#include "shell/wx/navigation_policy.h"

namespace corvel::shell::wx {
namespace {

std::string address_of(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri)) || !uri) return {};
  std::string address = platform::to_utf8(uri);
  CoTaskMemFree(uri);
  return address;
}

HRESULT decide(const NavigationPolicy& policy, const NewWindowHook& leave,
               ICoreWebView2NavigationStartingEventArgs* args) {
  std::string address = address_of(args);
  if (policy.keeps(address) || address.starts_with("about:")) return S_OK;
  HRESULT cancelled = args->put_Cancel(TRUE);
  if (FAILED(cancelled)) return cancelled;
  // Out of the browser's handler: opening the browser may run a loop of its own.
  if (wxTheApp) wxTheApp->CallAfter([leave, address = std::move(address)] { leave(address); });
  return S_OK;
}

}  // namespace

void keep_to_origin(wxWebView& view, std::shared_ptr<const NavigationPolicy> policy,
                    NewWindowHook leave) {
  when_edge_ready(
      view, [policy = std::move(policy), leave = std::move(leave)](ICoreWebView2* native) {
        auto* handler = new EdgeHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                        ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [policy, leave](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              return decide(*policy, leave, args);
            });
        EventRegistrationToken token;
        native->add_NavigationStarting(handler, &token);
        handler->Release();
      });
}

}  // namespace corvel::shell::wx
