#pragma once

#include <wx/webview.h>

namespace corvel::shell::wx {

// Makes the web view the widget of its window that keys go to, without
// raising or activating the window: the next time the window is active, the
// page has the keyboard. Loop thread only.
void give_view_keyboard(wxWebView& view);

}  // namespace corvel::shell::wx
