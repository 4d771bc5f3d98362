/*
 * Gives the current process an explicit AppUserModelID; a failure comes back as the system's text
 * followed by the HRESULT.
 */
#include "platform/app_user_model_id.h"

#include <windows.h>
#include <shobjidl.h>

#include "platform/win32/hresult.h"
#include "platform/win32/wide.h"

namespace corvel::platform {

Result<> set_app_user_model_id(std::string_view identifier) {
  HRESULT hr = SetCurrentProcessExplicitAppUserModelID(to_wide(identifier).c_str());
  if (FAILED(hr)) return fail(hresult_text(hr));
  return {};
}

}  // namespace corvel::platform
