#include "app_windows/page_failure_policy.h"

#include <utility>

namespace corvel {

PageFailurePolicy::PageFailurePolicy(Clock clock) : clock_(std::move(clock)) {}

PageDecision PageFailurePolicy::on_failure(shell::EngineFailure failure) {
  switch (failure) {
    case shell::EngineFailure::renderer_crashed:
    case shell::EngineFailure::renderer_out_of_memory:
    case shell::EngineFailure::frame_renderer_exited:
    case shell::EngineFailure::browser_exited:
      return on_end();
    case shell::EngineFailure::renderer_unresponsive:
      return on_unresponsive();
    case shell::EngineFailure::gpu_exited:
      // The browser starts a new one by itself; the page is untouched.
      return {PageAction::none, true};
  }
  return {PageAction::none, true};
}

PageDecision PageFailurePolicy::on_end() {
  const auto now = clock_();
  const bool looping = last_end_ && now - *last_end_ < crash_loop_window;
  last_end_ = now;
  // A renderer that ended answers nothing any more: a stretch of silence
  // before it says nothing of the next one.
  unresponsive_since_.reset();
  last_unresponsive_.reset();
  return {looping ? PageAction::show_stopped_page : PageAction::reload, true};
}

PageDecision PageFailurePolicy::on_unresponsive() {
  const auto now = clock_();
  const bool new_stretch =
      !last_unresponsive_ || now - *last_unresponsive_ > unresponsive_report_gap;
  if (new_stretch) unresponsive_since_ = now;
  last_unresponsive_ = now;
  if (now - *unresponsive_since_ < unresponsive_limit) return {PageAction::none, new_stretch};
  // The page is given up: a later report starts a stretch of its own.
  unresponsive_since_.reset();
  last_unresponsive_.reset();
  return {PageAction::show_stopped_page, new_stretch};
}

}  // namespace corvel
