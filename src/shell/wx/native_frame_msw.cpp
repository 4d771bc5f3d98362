#include <windows.h>

#include <dwmapi.h>

#include "shell/wx/native_frame.h"

namespace corvel::shell::wx {

// wxMSW reads the frame's window rectangle from the system, which includes
// the frame the system draws: it is never stale.
wxPoint frame_position(wxFrame& frame) {
  return frame.GetPosition();
}

bool positions_known() {
  return true;
}

// The desktop window manager draws its shadow around the frame it renders;
// a frame of one pixel extended into the client area keeps the shadow while
// the page covers the whole window.
void add_frame_shadow(wxFrame& frame) {
  HWND window = frame.GetHWND();
  DWMNCRENDERINGPOLICY policy = DWMNCRP_ENABLED;
  DwmSetWindowAttribute(window, DWMWA_NCRENDERING_POLICY, &policy, sizeof policy);
  MARGINS margins{1, 1, 1, 1};
  DwmExtendFrameIntoClientArea(window, &margins);
}

// Windows hands the right to come forward to the window a launch message
// goes to: there is no token to pass on.
void take_activation_token(wxFrame&, const std::string&) {}

// wx's Edge view moves the browser's focus into the page when it gets the
// window's focus.
void give_view_keyboard(wxWebView& view) {
  view.SetFocus();
}

// WebView2 lays pages out by the monitor's scale factor alone: the system's
// text size reaches a page only through the zoom we set.
double font_dpi_scale() {
  return 1.0;
}

}  // namespace corvel::shell::wx
