// A window whose web view's browser has ended: WebView2 closes the view for
// good, so the window is given a new one on the address it showed, in the
// same frame (its place, size and focus are kept). A new view that cannot be
// made is reported as WebViewFailed, marked as replacing one.

#include <wx/sizer.h>

#include "shell/wx/native_frame.h"
#include "shell/wx/web_view_factory.h"
#include "shell/wx/window_host.h"
#include "shell/wx/wx_window.h"

namespace corvel::shell::wx {

void WxWindow::on_engine_failure(EngineFailure failure) {
  auto self = shared_from_this();
  if (!frame_) return;
  if (failure == EngineFailure::browser_exited) {
    // Not inside the dying view's own handler: after it has returned. The
    // hook hears of it once the new view has its page on the way, so that
    // a page the hook loads instead is not overtaken by it.
    frame_->CallAfter([self] {
      self->renew_web_view([self] {
        if (self->settings_.on_engine_failure)
          self->settings_.on_engine_failure(self, EngineFailure::browser_exited);
      });
    });
    return;
  }
  if (settings_.on_engine_failure) settings_.on_engine_failure(self, failure);
}

void WxWindow::renew_web_view(std::function<void()> made) {
  auto app = app_.lock();
  if (!frame_ || !view_ || !app) return;
  wxString address = view_->GetCurrentURL();
  if (address.empty()) address = last_address_;
  const bool had_focus = frame_->IsActive();
  auto* old = std::exchange(view_, nullptr);
  if (auto* sizer = frame_->GetSizer()) sizer->Detach(old);
  old->Destroy();
  std::weak_ptr<WxWindow> weak_self = weak_from_this();
  // The browser's focus goes into the new page once there is one to take it.
  view_ = new_web_view(
      frame_, address, settings_,
      {.made =
           [weak_self, had_focus, made = std::move(made)] {
             auto self = weak_self.lock();
             if (!self || !self->view_) return;
             if (had_focus) give_view_keyboard(*self->view_);
             if (made) made();
           },
       .failed =
           [weak_self](std::string reason) {
             if (auto self = weak_self.lock())
               self->emit(WebViewFailed{"a new web view after the browser ended: " + reason, true});
           }});
  if (!view_) {
    emit(WebViewFailed{
        "a new web view after the browser ended: the system web view is not available", true});
    return;
  }
  // Scripts and zoom wait for the new view's first page, as for the first.
  page_loaded_ = false;
  attach_view(app);
  frame_->GetSizer()->Add(view_, 1, wxEXPAND);
  frame_->Layout();
  bind_view_events();
}

}  // namespace corvel::shell::wx
