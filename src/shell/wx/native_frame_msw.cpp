#include "shell/wx/native_frame.h"

namespace corvel::shell::wx {

// wxMSW reads the frame's window rectangle from the system, which includes
// the frame the system draws: it is never stale.
wxPoint frame_position(wxFrame& frame) {
  return frame.GetPosition();
}

bool positions_known() {
  return true;
}

}  // namespace corvel::shell::wx
