#pragma once
// The application's context menu in a web view: the engine's menu, filtered
// by shell/context_menu.h, with the shell's labels and its own item for
// links.

#include <wx/webview.h>

#include "shell/context_menu.h"
#include "shell/shell.h"

namespace corvel::shell::wx {

// Gives `view` the application's context menu. "Open in the browser" hands
// the link to `open_link` (the window's new-window hook; without one the
// item is not offered). With `log_menus` every menu asked for is told in a
// diagnostic line, the engine's items and the ones shown (for the tests).
// Once, right after the view is created; loop thread only.
void use_application_context_menu(wxWebView& view, const MenuLabels& labels,
                                  NewWindowHook open_link, bool log_menus);

}  // namespace corvel::shell::wx
