#include <gtk/gtk.h>

#include "shell/wx/font_scale.h"

namespace corvel::shell::wx {

double font_dpi_scale() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return 1.0;
  gint dpi = 0;  // 1024ths of a dot per inch; -1 when unset
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  return dpi > 0 ? dpi / 1024.0 / 96.0 : 1.0;
}

}  // namespace corvel::shell::wx
