#pragma once
// ICoreWebView2ControllerOptions to ControllerOptions3: what a host asks of
// a controller before it is made (CreateCoreWebView2ControllerWithOptions).

#include <string>

#include "com_object.h"

namespace corvel::webview2_double {

class ControllerOptions final : public ComObject<ICoreWebView2ControllerOptions3> {
 public:
  ControllerOptions()
      : ComObject("controller_options",
                  {IID_ICoreWebView2ControllerOptions, IID_ICoreWebView2ControllerOptions2,
                   IID_ICoreWebView2ControllerOptions3}) {}

  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override;

  // The background the host named, if it did.
  bool background_named() const { return background_named_; }

 private:
  std::wstring profile_;
  BOOL private_mode_ = FALSE;
  std::wstring script_locale_;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  bool background_named_ = false;
};

}  // namespace corvel::webview2_double
