#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "shell/wx/native_frame.h"

namespace corvel::shell::wx {

wxPoint frame_position(wxFrame& frame) {
  GdkWindow* window = gtk_widget_get_window(frame.GetHandle());
  if (!window || !frame.IsShown()) return frame.GetPosition();
  // The window manager's frame around our window, which the server knows.
  GdkRectangle outer{};
  gdk_window_get_frame_extents(window, &outer);
  return {outer.x, outer.y};
}

// X11, Xwayland included, knows every window's place.
bool positions_known() {
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

}  // namespace corvel::shell::wx
