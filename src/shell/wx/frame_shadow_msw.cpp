#include <windows.h>

#include <dwmapi.h>

#include "shell/wx/frame_shadow.h"

namespace corvel::shell::wx {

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

}  // namespace corvel::shell::wx
