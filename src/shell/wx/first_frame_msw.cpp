#include "shell/wx/first_frame.h"

namespace corvel::shell::wx {

// Windows shows the frame as it is. WebView2 draws its content in a child
// window of its own, over anything the frame could paint, and whether it has
// drawn a hidden window's page by the time the window appears could not be
// seen here (Wine has no WebView2 runtime): a picture over it could as well
// hide the page as stand in for it.
void prepare_first_frame(wxFrame&, wxWebView&, std::function<void()> then) {
  then();
}

void drop_first_frame(wxFrame&) {}

// The frame's colour is also the one WebView2 paints before the page has
// drawn (its default background, set when the view is configured).
void show_page_colour_first(wxFrame& frame, const wxColour& colour) {
  frame.SetBackgroundColour(colour);
}

void paint_view_background(wxWebView&, const wxColour&) {}

// Not yet on Windows: the frame shows its page's colour.
bool show_picture_first(wxFrame&, const KeptPicture&) {
  return false;
}

void hold_picture_until_drawn(wxWebView&) {}

// A window whose web view cannot be made is never seen: only the missing
// runtime's dialog is.
bool show_before_view(wxFrame&) {
  return false;
}

void picture_page(wxWebView&, std::function<void(std::optional<KeptPicture>)> then) {
  then(std::nullopt);
}

}  // namespace corvel::shell::wx
