#include "platform/app_user_model_id.h"

namespace corvel::platform {

// The desktop entry finds the windows by their WM_CLASS, which the window
// shell sets from the identifier when it names the program.
Result<> set_app_user_model_id(std::string_view) {
  return {};
}

}  // namespace corvel::platform
