#pragma once
// The web engine's reports of its processes failing under a view, as the
// window shell's EngineFailure.

#include <functional>

#include <wx/webview.h>

#include "shell/engine_failure.h"

namespace corvel::shell::wx {

// Tells `report` of every failure of `view`'s engine processes, on the loop
// thread, for as long as the view lives. Once, right after the view is made.
// An unresponsive renderer is told again every few seconds while it lasts,
// as WebView2 does by itself.
void watch_engine_failures(wxWebView& view, std::function<void(EngineFailure)> report);

// Before `view` loads another page: a renderer that does not answer would
// never take the load, so it is ended first (WebKitGTK; WebView2 moves a
// navigation to a new renderer by itself). Ending it is no failure.
void leave_unresponsive_page(wxWebView& view);

}  // namespace corvel::shell::wx
