#pragma once

// Where every web view of the shell comes from: the process made ready for
// the system web view, then each window's view, or a standby view made ahead
// of its window; web_view_factory_gtk.cpp and web_view_factory_msw.cpp make
// them with the toolkit's engine.

#include <functional>
#include <string>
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

// What becomes of a web view that was handed out, told once on the loop:
// `made` when it can show its page, or `failed` when it cannot be made after
// all (the browser failed, or did not answer in time), with what failed and
// the system's word for it; such a view shows nothing, ever.
struct WebViewOutcome {
  std::function<void()> made;
  std::function<void(std::string reason)> failed;
};

// The web view of a window, showing `url`, with the settings of `settings`
// that only the system web view itself can apply. Null when the system web
// view is not available; the user has been told. Loop thread only.
wxWebView* new_web_view(wxWindow* parent, const wxString& url, const WindowSettings& settings,
                        WebViewOutcome outcome);

// A web view made before the window that will hold it, showing nothing: its
// web process starts now, so the window's page does not wait for one. It is
// made once it can take a page. Null as for new_web_view.
wxWebView* new_standby_web_view(wxWindow* parent, WebViewOutcome outcome);

// Gives a ready standby view the settings of the window that took it and
// opens `url`; after the window has attached its own handlers to the view.
void open_in_standby_web_view(wxWebView& view, const wxString& url, const WindowSettings& settings);

}  // namespace corvel::shell::wx
