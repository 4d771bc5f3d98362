#pragma once

#include <wx/frame.h>

namespace corvel::shell::wx {

// Gives a frame without decorations the system's drop shadow, so it stands
// apart from what lies below it. Loop thread only, before it is shown.
void add_frame_shadow(wxFrame& frame);

}  // namespace corvel::shell::wx
