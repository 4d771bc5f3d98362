#pragma once

#include <functional>
#include <string_view>

#include <wx/string.h>

#include "shell/shell.h"

class wxWebView;
class wxWindow;

namespace corvel::shell::wx {

// Adjusts the process for the system web view; before the toolkit starts.
// The web view keeps its data (storage, caches) in per-user folders named
// after `identifier`.
void prepare_web_view_environment(std::string_view identifier);

// The web view of a window, showing `url`, with the settings of `settings`
// that only the system web view itself can apply. Null when the system web
// view is not available; the user has been told. Loop thread only.
wxWebView* new_web_view(wxWindow* parent, const wxString& url, const WindowSettings& settings);

// A web view made before the window that will hold it, showing nothing: its
// web process starts now, so the window's page does not wait for one. `ready`
// runs on the loop once the view can take a page. Null as for new_web_view.
wxWebView* new_standby_web_view(wxWindow* parent, std::function<void()> ready);

// Gives a ready standby view the settings of the window that took it and
// opens `url`; after the window has attached its own handlers to the view.
void open_in_standby_web_view(wxWebView& view, const wxString& url, const WindowSettings& settings);

}  // namespace corvel::shell::wx
