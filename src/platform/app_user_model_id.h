#pragma once
// The identity under which the taskbar groups the program's windows.

#include <string_view>

#include "result.h"

namespace corvel::platform {

// Gives the process the application user model ID `identifier`, the one the
// Start-menu shortcut carries, so the taskbar puts the running windows with
// the pinned shortcut instead of under an ID of the executable's path. Call
// before the first window. On Linux the toolkit names the windows after the
// identifier (their WM_CLASS) for the desktop entry: nothing to do here.
Result<> set_app_user_model_id(std::string_view identifier);

}  // namespace corvel::platform
