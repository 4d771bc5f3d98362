#include <gtk/gtk.h>

#include "shell/wx/view_focus.h"

namespace corvel::shell::wx {

// wxWindow::SetFocus leaves the focus where it is while the window is not
// active (seen here: keys went nowhere until a click in the page). GTK
// itself keeps a focus widget per window, active or not.
void give_view_keyboard(wxWebView& view) {
  if (auto* widget = static_cast<GtkWidget*>(view.GetNativeBackend()))
    gtk_widget_grab_focus(widget);
}

}  // namespace corvel::shell::wx
