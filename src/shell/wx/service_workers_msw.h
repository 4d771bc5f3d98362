#pragma once
// Service workers that pages registered end with the run. A worker answers
// its origin's navigations in later runs with whatever it likes, and the
// backend keeps its port, so a one-time script injection in the web
// application would become permanent. The backend is always here, so
// nothing offline is lost.

#include <windows.h>

#include <WebView2.h>

#include <functional>

namespace corvel::shell::wx {

// Clears the service workers of earlier runs from the profile of `view`
// (once per process), then calls `done` on the loop thread; at once when
// that has happened already. A runtime that cannot clear them costs one
// line, and `done` is called all the same.
void clear_service_workers(ICoreWebView2* view, std::function<void()> done);

}  // namespace corvel::shell::wx
