#include "shell/wx/view_focus.h"

namespace corvel::shell::wx {

// wx's Edge view moves the browser's focus into the page when it gets the
// window's focus.
void give_view_keyboard(wxWebView& view) {
  view.SetFocus();
}

}  // namespace corvel::shell::wx
