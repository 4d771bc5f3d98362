#pragma once
// WebView2 answers on the caller's message loop, never inside the call that
// asked: every completion and event of the double waits here, in a hidden
// message-only window of the calling thread, for its delay. Steps due at the
// same time run in the order they were queued.

#include "webview2.h"

#include <functional>
#include <map>

namespace corvel::webview2_double {

class EventQueue {
 public:
  // The calling thread's queue, made on first use.
  static EventQueue& here();
  // At unload: the windows go, so that no message reaches code that is gone.
  static void close_all_of_this_thread();

  void after(int delay_ms, std::function<void()> step);
  // A tick of its own, every `period_ms`, for as long as the thread runs.
  void every(int period_ms, std::function<void()> tick);
  size_t pending() const { return steps_.size(); }

 private:
  explicit EventQueue(HWND window) : window_(window) {}
  static LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_due_steps();
  void arm_timer();

  HWND window_;
  std::multimap<ULONGLONG, std::function<void()>> steps_;
  // A step is running: the host's handler is on the stack.
  bool running_ = false;
  bool nested_reported_ = false;
  std::function<void()> tick_;
};

// Pending steps of every queue, for the exit line.
size_t pending_steps();

}  // namespace corvel::webview2_double
