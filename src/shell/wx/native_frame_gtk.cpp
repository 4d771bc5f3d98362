#include <gdk/gdkwayland.h>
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

// On X11 shadows are the compositing manager's to draw, around every
// top-level window it chooses, decorated or not: nothing to ask for.
void add_frame_shadow(wxFrame&) {}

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

// wxWindow::SetFocus leaves the focus where it is while the window is not
// active (seen here: keys went nowhere until a click in the page). GTK
// itself keeps a focus widget per window, active or not.
void give_view_keyboard(wxWebView& view) {
  if (auto* widget = static_cast<GtkWidget*>(view.GetNativeBackend()))
    gtk_widget_grab_focus(widget);
}

double font_dpi_scale() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return 1.0;
  gint dpi = 0;  // 1024ths of a dot per inch; -1 when unset
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  return dpi > 0 ? dpi / 1024.0 / 96.0 : 1.0;
}

}  // namespace corvel::shell::wx
