#include "controller_options.h"

#include "out_params.h"

namespace corvel::webview2_double {

HRESULT ControllerOptions::get_ProfileName(LPWSTR* value) {
  return out_text(profile_, value);
}
HRESULT ControllerOptions::put_ProfileName(LPCWSTR value) {
  profile_ = value ? value : L"";
  return S_OK;
}
HRESULT ControllerOptions::get_IsInPrivateModeEnabled(BOOL* value) {
  return out_value(private_mode_, value);
}
HRESULT ControllerOptions::put_IsInPrivateModeEnabled(BOOL value) {
  private_mode_ = value;
  return S_OK;
}
HRESULT ControllerOptions::get_ScriptLocale(LPWSTR* value) {
  return out_text(script_locale_, value);
}
HRESULT ControllerOptions::put_ScriptLocale(LPCWSTR value) {
  script_locale_ = value ? value : L"";
  return S_OK;
}
HRESULT ControllerOptions::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) {
  return out_value(background_, value);
}
// As the controller's own: only opaque colours and full transparency.
HRESULT ControllerOptions::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) {
  if (value.A != 0 && value.A != 255) return E_INVALIDARG;
  background_ = value;
  background_named_ = true;
  return S_OK;
}

}  // namespace corvel::webview2_double
