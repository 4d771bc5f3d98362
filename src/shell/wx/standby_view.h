#pragma once
// The web view made in advance for the next window: once the first window's
// page has loaded, a hidden frame gets a web view whose web process starts
// meanwhile, and the next window created takes that view instead of waiting
// for one of its own.

#include <functional>
#include <memory>
#include <string>

#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/webview.h>

namespace corvel::shell::wx {

class StandbyView : public std::enable_shared_from_this<StandbyView> {
 public:
  // `tell` hears, in a diagnostic line, why a view could not be made.
  explicit StandbyView(std::function<void(std::string)> tell) : tell_(std::move(tell)) {}

  // Loop thread only, all of it. A view is wanted from now until a window is
  // created, and made after the first page load.
  void want();
  // Called by each window on its first finished page load.
  void page_loaded();
  // The view asks for `url` once it is ready, and at once where it is.
  void warm(std::string url);
  // The view, moved into `parent`; null when none is ready. Every window
  // asks: only the first one created after want() can get it.
  wxWebView* take(wxWindow* parent);
  // No view from now on: one made or on its way goes with its frame.
  void drop();
  // The run has ended: the view is not made any more.
  void end() { ended_ = true; }
  // The loop has ended: what waits to make the view goes while the toolkit
  // is still there.
  void release_timer() { timer_.reset(); }

 private:
  void make();
  void ready();

  // The view is wanted from want() until a window is created, made after
  // the first page load, and ready once it can take a page; a window created
  // before that needs none.
  enum class State { none, wanted, making, ready };
  State state_ = State::none;
  bool ended_ = false;
  std::function<void(std::string)> tell_;
  // The hidden frame that holds the view until a window takes it.
  wxFrame* frame_ = nullptr;
  wxWebView* view_ = nullptr;
  std::string warm_url_;
  std::unique_ptr<wxTimer> timer_;
};

}  // namespace corvel::shell::wx
