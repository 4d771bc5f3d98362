#pragma once
// The web view's own child window, where WebView2 would render the page: it
// is placed and shown as the controller is told, and painted one solid colour
// that stands for the document, so that a screenshot shows which page a
// window holds.

#include "webview2.h"

#include <functional>

namespace corvel::webview2_double {

class ViewWindow {
 public:
  // A visible child of `parent` with no size yet; none if `parent` is not a
  // window.
  explicit ViewWindow(HWND parent);
  ~ViewWindow();
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;

  // At unload: every view window of this thread goes, so that no message
  // reaches code that is gone.
  static void destroy_all_of_this_thread();

  HWND handle() const { return window_; }
  // Runs `gone` when the window is destroyed with its parent, not by us.
  void on_destroyed_with_parent(std::function<void()> gone);
  // Runs `painting` each time the system has the window painted.
  void on_painting(std::function<void()> painting);
  // Shown, with every window above it up to its top-level one.
  bool visible() const;
  // What it is painted now.
  COLORREF colour() const;
  void place(const RECT& bounds);
  void show(bool visible);
  void paint(COLORREF colour);
  void move_to(HWND parent);
  void focus();
  void destroy();
  // The window is gone already: nothing left to destroy.
  void forget() { window_ = nullptr; }

 private:
  HWND window_ = nullptr;
};

}  // namespace corvel::webview2_double
