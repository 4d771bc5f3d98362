#pragma once

#include <string>

#include <wx/frame.h>
#include <wx/webview.h>

// The small native services of a window's frame and its web view, one
// routine each, that the toolkit does not give or gives wrongly:
// native_frame_gtk.cpp asks GTK and GDK, native_frame_msw.cpp Windows.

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

// Gives a frame without decorations the system's drop shadow, so it stands
// apart from what lies below it. Loop thread only, before it is shown.
void add_frame_shadow(wxFrame& frame);

// Lets the next raise of `frame` carry the desktop's token of the launch
// that asked for it: a Wayland compositor raises and focuses a window only
// for a valid activation token, an X11 window manager weighs the time in a
// startup id against the user's last input. Loop thread only.
void take_activation_token(wxFrame& frame, const std::string& token);

// Makes the web view the widget of its window that keys go to, without
// raising or activating the window: the next time the window is active, the
// page has the keyboard. Loop thread only.
void give_view_keyboard(wxWebView& view);

// How much the toolkit already enlarges web text through the font DPI (1 at
// 96 DPI). A GNOME session turns the desktop's text-size setting into the
// font DPI, and WebKitGTK scales whole pages by it; a zoom for the same
// setting must not scale them a second time. Loop thread only.
double font_dpi_scale();

}  // namespace corvel::shell::wx
