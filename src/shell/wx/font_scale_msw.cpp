#include "shell/wx/font_scale.h"

namespace corvel::shell::wx {

// WebView2 lays pages out by the monitor's scale factor alone: the system's
// text size reaches a page only through the zoom we set.
double font_dpi_scale() {
  return 1.0;
}

}  // namespace corvel::shell::wx
