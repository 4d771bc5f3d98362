#pragma once
// A window that keeps to its own origin: the toolkit's navigation decisions
// asked of a NavigationPolicy, a navigation it does not keep stopped before
// it replaces the page, and its address handed over.

#include <memory>

#include <wx/webview.h>

#include "shell/navigation_policy.h"
#include "shell/shell.h"

namespace corvel::shell::wx {

// Has `view` keep to `policy`: a top-level navigation elsewhere (a link, a
// form, a script, a refresh, a redirect) leaves the page as it is, with no
// error page and no history entry, and its address goes to `leave` on the
// event loop. Subframes and in-page navigations are not touched. Once,
// right after the view is created.
void keep_to_origin(wxWebView& view, std::shared_ptr<const NavigationPolicy> policy,
                    NewWindowHook leave);

}  // namespace corvel::shell::wx
