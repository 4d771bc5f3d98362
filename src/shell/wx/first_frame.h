#pragma once
// The first frame of a hidden window that is about to appear with its page.

#include <functional>

#include <wx/frame.h>
#include <wx/webview.h>

namespace corvel::shell::wx {

// Makes the page that `view` has just loaded what `frame` shows the moment it
// is first shown, before the web view has drawn anything; then calls `then`
// on the loop thread, whether that could be done or not. Loop thread only,
// while the frame is hidden.
void prepare_first_frame(wxFrame& frame, wxWebView& view, std::function<void()> then);

// The page's picture no longer matches what the view will draw (its zoom
// changed): the frame appears as it would without one.
void drop_first_frame(wxFrame& frame);

}  // namespace corvel::shell::wx
