#pragma once
// Service workers that pages registered end with the run. A worker answers
// its origin's navigations in later runs with whatever it likes, and the
// backend keeps its port, so a one-time script injection in the web
// application would become permanent. The backend is always here, so
// nothing offline is lost.

#include <webkit2/webkit2.h>

namespace corvel::shell::wx {

// Clears the service worker registrations of earlier runs, once per process.
void clear_service_workers();

// Holds `view`'s navigations to web addresses until the registrations are
// cleared, so that no worker of an earlier run ever answers one. To be
// connected when the view is made, after the toolkit's own policy handler
// and before every other.
void hold_navigations_until_cleared(WebKitWebView* view);

}  // namespace corvel::shell::wx
