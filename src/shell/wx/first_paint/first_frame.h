#pragma once
// The first frame of a hidden window that is about to appear with its page.

#include <functional>
#include <optional>

#include <wx/colour.h>

#include <wx/frame.h>
#include <wx/webview.h>

#include "shell/kept_picture.h"

namespace corvel::shell::wx {

// Makes the page that `view` has just loaded what `frame` shows the moment it
// is first shown, before the web view has drawn anything; then calls `then`
// on the loop thread, whether that could be done or not. Loop thread only,
// while the frame is hidden.
void prepare_first_frame(wxFrame& frame, wxWebView& view, std::function<void()> then);

// The page's picture no longer matches what the view will draw (its zoom
// changed): the frame appears as it would without one.
void drop_first_frame(wxFrame& frame);

// Until its web view has drawn, `frame` shows `colour` (its page's own
// background) rather than the toolkit's colour, also where the window system
// shows a window before the toolkit has drawn it. Loop thread only, before
// the frame is first shown.
void show_page_colour_first(wxFrame& frame, const wxColour& colour);
// The web view, too, shows `colour` rather than its white until its page
// has drawn.
void paint_view_background(wxWebView& view, const wxColour& colour);

// The scale of the monitor `frame` is on, as the web view draws its page.
double picture_scale(const wxFrame& frame);

// `frame` is shown from its first frame with `picture` (a picture of its page
// kept from an earlier run, of the frame's size in physical pixels) until its
// web view, once made, has loaded and drawn the page itself. False where the
// window system cannot show a picture so (the frame then shows its page's
// colour). Loop thread only, before the frame is first shown.
bool show_picture_first(wxFrame& frame, const KeptPicture& picture);
// The frame's web view is made: a picture over it goes once it has drawn.
void hold_picture_until_drawn(wxWebView& view);

// Shows a hidden `frame` whose web view has its page, so that its first
// frame on the screen is that page drawn (where the web view draws nothing
// for a hidden window, the window is seen once the view has drawn).
void present(wxFrame& frame, wxWebView& view);

// Shows `frame` now, before its web view is made, where the window system
// draws it meanwhile; false where it is better shown with its view in it.
bool show_before_view(wxFrame& frame);

// A picture of the page that `view` shows now, in physical pixels; nothing
// where the web view cannot give one. `then` runs on the loop thread.
void picture_page(wxWebView& view, std::function<void(std::optional<KeptPicture>)> then);

}  // namespace corvel::shell::wx
