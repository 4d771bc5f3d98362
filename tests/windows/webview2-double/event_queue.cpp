#include "event_queue.h"

#include <mutex>
#include <utility>

#include "log.h"

namespace corvel::webview2_double {
namespace {

constexpr const wchar_t* window_class = L"CorvelWebView2DoubleQueue";
constexpr UINT_PTR step_timer = 1;
constexpr UINT_PTR tick_timer = 2;

struct Queues {
  std::mutex lock;
  std::map<DWORD, EventQueue*> by_thread;
};

// Never freed: steps may hold caller objects whose Release must not run while
// the DLL is being unloaded.
Queues& queues() {
  static Queues* all = new Queues;
  return *all;
}

HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&queues), &module);
  return module;
}

}  // namespace

EventQueue& EventQueue::here() {
  std::lock_guard hold(queues().lock);
  EventQueue*& queue = queues().by_thread[GetCurrentThreadId()];
  if (!queue) {
    WNDCLASSW type{};
    type.lpfnWndProc = &EventQueue::on_message;
    type.hInstance = this_module();
    type.lpszClassName = window_class;
    RegisterClassW(&type);
    HWND window = CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  this_module(), nullptr);
    queue = new EventQueue(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue));
  }
  return *queue;
}

void EventQueue::close_all_of_this_thread() {
  std::lock_guard hold(queues().lock);
  auto found = queues().by_thread.find(GetCurrentThreadId());
  if (found != queues().by_thread.end()) {
    DestroyWindow(found->second->window_);
    queues().by_thread.erase(found);
  }
  UnregisterClassW(window_class, this_module());
}

void EventQueue::after(int delay_ms, std::function<void()> step) {
  ULONGLONG due = GetTickCount64() + static_cast<ULONGLONG>(delay_ms < 0 ? 0 : delay_ms);
  steps_.emplace(due, std::move(step));
  arm_timer();
}

void EventQueue::every(int period_ms, std::function<void()> tick) {
  tick_ = std::move(tick);
  SetTimer(window_, tick_timer, static_cast<UINT>(period_ms), nullptr);
}

void EventQueue::arm_timer() {
  if (steps_.empty()) {
    KillTimer(window_, step_timer);
    return;
  }
  ULONGLONG now = GetTickCount64();
  ULONGLONG first = steps_.begin()->first;
  UINT wait = first > now ? static_cast<UINT>(first - now) : USER_TIMER_MINIMUM;
  SetTimer(window_, step_timer, wait, nullptr);
}

// One step at a time, taken off the queue before it runs; a step may queue
// more. A handler of the host's that runs a message loop of its own (a modal
// dialog, a wait for a script's answer) gets nothing from the browser
// meanwhile: WebView2 delivers nothing there, and a host that waits for it
// hangs. The timer that would let it in (a modal loop dispatches WM_TIMER)
// is a violation, and the steps wait until the handler has returned.
void EventQueue::run_due_steps() {
  if (running_) {
    KillTimer(window_, step_timer);
    if (!std::exchange(nested_reported_, true))
      log_line(
          {{"event", "violation"}, {"rule", "event_in_nested_loop"}, {"pending", steps_.size()}});
    return;
  }
  running_ = true;
  while (!steps_.empty() && steps_.begin()->first <= GetTickCount64()) {
    auto step = std::move(steps_.begin()->second);
    steps_.erase(steps_.begin());
    step();
  }
  running_ = false;
  nested_reported_ = false;
  arm_timer();
}

LRESULT CALLBACK EventQueue::on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* queue = reinterpret_cast<EventQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message != WM_TIMER || !queue) return DefWindowProcW(window, message, wparam, lparam);
  if (wparam == step_timer) queue->run_due_steps();
  if (wparam == tick_timer && queue->tick_) queue->tick_();
  return 0;
}

size_t pending_steps() {
  std::lock_guard hold(queues().lock);
  size_t pending = 0;
  for (const auto& [thread, queue] : queues().by_thread) pending += queue->pending();
  return pending;
}

}  // namespace corvel::webview2_double
