#pragma once

#include <string>

#include <wx/frame.h>

namespace corvel::shell::wx {

// Lets the next raise of `frame` carry the desktop's token of the launch
// that asked for it: a Wayland compositor raises and focuses a window only
// for a valid activation token, an X11 window manager weighs the time in a
// startup id against the user's last input. Loop thread only.
void take_activation_token(wxFrame& frame, const std::string& token);

}  // namespace corvel::shell::wx
