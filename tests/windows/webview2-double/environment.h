#pragma once
// ICoreWebView2Environment to Environment10: makes controllers (each with its
// web view and child window) on the caller's message loop, with or without
// controller options, and the responses that WebResourceRequested handlers
// hand back. What else the later versions add answers E_NOTIMPL.

#include <optional>
#include <vector>

#include "com_object.h"
#include "com_ref.h"
#include "handler_list.h"
#include "log.h"

namespace corvel::webview2_double {

class Environment final : public ComObject<ICoreWebView2Environment10> {
 public:
  static Environment* make();

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;

  // Not offered.
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                     ICoreWebView2WebResourceRequest**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessInfosChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetProcessInfos(ICoreWebView2ProcessInfoCollection**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionControllerWithOptions(
      HWND, ICoreWebView2ControllerOptions*,
      ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
  // The host's own context menu items (context_menu.h).
  HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR label, IStream* icon,
                                                  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                                  ICoreWebView2ContextMenuItem** item) override;
  HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) override;

  Subject who() const { return who_; }

 private:
  explicit Environment(int id)
      : ComObject("environment", {IID_ICoreWebView2Environment, IID_ICoreWebView2Environment2,
                                  IID_ICoreWebView2Environment3, IID_ICoreWebView2Environment4,
                                  IID_ICoreWebView2Environment5, IID_ICoreWebView2Environment6,
                                  IID_ICoreWebView2Environment7, IID_ICoreWebView2Environment8,
                                  IID_ICoreWebView2Environment9, IID_ICoreWebView2Environment10}),
        who_{"environment", id} {}

  // Both ways of asking for a controller; `background` is the options' own.
  HRESULT request_controller(const char* call, HWND parent,
                             std::optional<COREWEBVIEW2_COLOR> background,
                             ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);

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
