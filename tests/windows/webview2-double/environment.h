#pragma once
// ICoreWebView2Environment: makes controllers (each with its web view and
// child window) on the caller's message loop, and the responses that
// WebResourceRequested handlers hand back.

#include <vector>

#include "com_object.h"
#include "com_ref.h"
#include "handler_list.h"
#include "log.h"

namespace corvel::webview2_double {

class Environment final : public ComObject<ICoreWebView2Environment> {
 public:
  static Environment* make();

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
  HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) override;

  Subject who() const { return who_; }

 private:
  explicit Environment(int id)
      : ComObject("environment", {IID_ICoreWebView2Environment}), who_{"environment", id} {}

  // `fails`: whether the configured controller failure is this request's.
  void complete_controller(HWND parent,
                           Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler,
                           bool fails, COREWEBVIEW2_COLOR background);

  Subject who_;
  HandlerList<ICoreWebView2NewBrowserVersionAvailableEventHandler> new_version_;
  // What controller_never keeps: a browser that hangs keeps its callers too.
  std::vector<Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>> never_answered_;
};

// The version every browser of the double reports.
constexpr const wchar_t* browser_version = L"120.0.0.0";

}  // namespace corvel::webview2_double
