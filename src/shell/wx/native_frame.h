#pragma once

#include <wx/frame.h>

namespace corvel::shell::wx {

// Where the frame's outer top-left corner is now, decorations included, in
// the toolkit's logical pixels. wxGTK derives its own position from the
// client window and a cached size of the decorations; while the window
// manager redecorates the frame (when maximising, say) that cache is stale
// for a moment and the frame seems to be somewhere it never was. This asks
// the display server instead. Loop thread only.
wxPoint frame_position(wxFrame& frame);

// Whether the display server tells clients where their windows are. A
// Wayland compositor does not: the toolkit then answers 0,0 for every
// window, and moving one does nothing.
bool positions_known();

}  // namespace corvel::shell::wx
