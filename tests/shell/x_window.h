#pragma once
// What the X server holds for a frame, read and drawn past the toolkit, for
// the cases that check what a window shows before its web view has drawn.

#include <wx/toplevel.h>
#include <wx/webview.h>

#include <cstdint>
#include <functional>

namespace corvel::shell_test {

// Shows the frame and waits until the X server has mapped it, without giving
// the toolkit a turn to draw. On the event-loop thread, as all below.
void show_and_sync(wxTopLevelWindow& frame);

// The pixel at (x, y) of the frame's X window as 0xRRGGBB: what the server
// shows there now, whoever drew it.
std::uint32_t x_pixel(wxTopLevelWindow& frame, int x, int y);

// Paints the square (0, 0, size, size) black with the server's own drawing,
// then has the server clear it to the window's background.
void blacken_then_clear(wxTopLevelWindow& frame, int size);

// Calls `drawn` each time the web view draws itself.
void on_web_view_draw(wxWebView& view, std::function<void()> drawn);

}  // namespace corvel::shell_test
