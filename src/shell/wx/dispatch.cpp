#include "shell/wx/dispatch.h"

#include <wx/app.h>

namespace corvel::shell::wx {

Dispatcher& Dispatcher::instance() {
  static Dispatcher dispatcher;
  return dispatcher;
}

void Dispatcher::open() {
  std::lock_guard lock(mutex_);
  loop_thread_ = std::this_thread::get_id();
  open_ = true;
}

void Dispatcher::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

bool Dispatcher::post(std::function<void()> work) {
  // Holding the lock while queueing keeps wxTheApp alive for the call:
  // close() comes before the application object is torn down.
  std::lock_guard lock(mutex_);
  if (!open_ || !wxTheApp) return false;
  wxTheApp->CallAfter(std::move(work));
  return true;
}

}  // namespace corvel::shell::wx
