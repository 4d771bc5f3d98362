#include "shell/wx/standby_view.h"

#include <wx/app.h>

#include <utility>

#include <nlohmann/json.hpp>

#include "shell/wx/engine_failures.h"
#include "shell/wx/web_view_factory.h"

namespace corvel::shell::wx {
namespace {

// After the first page load, before the standby view is made.
constexpr int standby_delay_ms = 250;

// A web process's first request from a server costs about 100 ms more than
// the next (its connection to WebKit's network process and that process's
// session are set up on first use); a request that fails still sets them up.
void warm_standby(wxWebView& view, const std::string& url) {
  const std::string quoted = nlohmann::json(url).dump();
  view.RunScriptAsync(wxString::FromUTF8(
      "fetch(" + quoted + ", {mode: 'no-cors', cache: 'no-store'}).catch(() => {})"));
}

}  // namespace

void StandbyView::want() {
  state_ = State::wanted;
}

void StandbyView::page_loaded() {
  if (state_ != State::wanted) return;
  state_ = State::making;
  // Not before the loaded page has been painted: a web process starting
  // beside it would hold its first paint back by about 100 ms.
  timer_ = std::make_unique<wxTimer>();
  std::weak_ptr<StandbyView> weak_self = shared_from_this();
  timer_->Bind(wxEVT_TIMER, [weak_self](wxTimerEvent&) {
    if (auto self = weak_self.lock()) self->make();
  });
  timer_->StartOnce(standby_delay_ms);
}

void StandbyView::make() {
  if (state_ != State::making || ended_) return;
  frame_ = new wxFrame(nullptr, wxID_ANY, wxString());
  std::weak_ptr<StandbyView> weak_self = shared_from_this();
  WebViewOutcome outcome{.made =
                             [weak_self] {
                               if (auto self = weak_self.lock()) self->ready();
                             },
                         .failed =
                             [weak_self, tell = tell_](std::string reason) {
                               // The window that would have taken it makes a view of its own.
                               tell("the standby web view could not be made: " + reason);
                               if (auto self = weak_self.lock()) self->drop();
                             }};
  view_ = new_standby_web_view(frame_, std::move(outcome));
  if (!view_) return drop();
  // A browser that ended took the view with it: the next window makes its own.
  watch_engine_failures(*view_, [weak_self, view = view_](EngineFailure failure) {
    auto self = weak_self.lock();
    if (!self || failure != EngineFailure::browser_exited) return;
    wxTheApp->CallAfter([self, view] {
      if (self->view_ == view) self->drop();
    });
  });
}

void StandbyView::ready() {
  if (state_ != State::making) return;
  state_ = State::ready;
  if (!warm_url_.empty()) warm_standby(*view_, warm_url_);
}

void StandbyView::warm(std::string url) {
  if (state_ == State::none) return;
  warm_url_ = std::move(url);
  if (state_ == State::ready) warm_standby(*view_, warm_url_);
}

wxWebView* StandbyView::take(wxWindow* parent) {
  if (state_ != State::ready) {
    // One still starting would only be in the way of the view made now.
    drop();
    return nullptr;
  }
  wxWebView* view = std::exchange(view_, nullptr);
  view->Reparent(parent);
  drop();
  return view;
}

void StandbyView::drop() {
  state_ = State::none;
  if (auto* frame = std::exchange(frame_, nullptr)) frame->Destroy();
  view_ = nullptr;
}

}  // namespace corvel::shell::wx
