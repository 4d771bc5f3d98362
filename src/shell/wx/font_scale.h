#pragma once

namespace corvel::shell::wx {

// How much the toolkit already enlarges web text through the font DPI (1 at
// 96 DPI). A GNOME session turns the desktop's text-size setting into the
// font DPI, and WebKitGTK scales whole pages by it; a zoom for the same
// setting must not scale them a second time. Loop thread only.
double font_dpi_scale();

}  // namespace corvel::shell::wx
