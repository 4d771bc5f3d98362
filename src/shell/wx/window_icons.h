#pragma once

#include <wx/iconbndl.h>

namespace corvel::shell::wx {

// The program's icon for every window it creates, which is what the taskbar
// shows; empty when it cannot be had, and the windows keep the system's
// default. Loop thread only.
wxIconBundle window_icons();

}  // namespace corvel::shell::wx
