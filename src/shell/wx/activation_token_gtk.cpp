#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include "shell/wx/activation_token.h"

namespace corvel::shell::wx {

// On Wayland GDK hands the display's startup id to the compositor with the
// next present (xdg_activation_v1, or GNOME's own protocol), as GTK's own
// application class does for a launch it is told of; on X11 the window's
// startup id does that work.
void take_activation_token(wxFrame& frame, const std::string& token) {
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_WAYLAND_DISPLAY(display)) {
    gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    return;
  }
  if (auto* window = GTK_WINDOW(frame.GetHandle()))
    gtk_window_set_startup_id(window, token.c_str());
}

}  // namespace corvel::shell::wx
