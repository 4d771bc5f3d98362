#pragma once
// A page's requests for new windows and downloads, handed to the window's
// hooks instead of the web view's defaults.

#include <wx/webview.h>

#include "shell/shell.h"

namespace corvel::shell::wx {

// Takes over `view`'s new-window requests and downloads: new windows go to
// `settings.on_new_window` and are never opened by the web view itself;
// downloads are kept where `settings.download_target` says. A window without
// the hooks refuses both. Once, right after the view is created.
void route_page_requests(wxWebView& view, const WindowSettings& settings);

}  // namespace corvel::shell::wx
