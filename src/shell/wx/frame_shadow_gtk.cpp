#include "shell/wx/frame_shadow.h"

namespace corvel::shell::wx {

// On X11 shadows are the compositing manager's to draw, around every
// top-level window it chooses, decorated or not: nothing to ask for.
void add_frame_shadow(wxFrame&) {}

}  // namespace corvel::shell::wx
