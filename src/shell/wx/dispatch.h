#pragma once
// The one way work reaches the event-loop thread. Work is queued in the order
// it arrives; a query or request blocks its caller until the loop has done it.
// Once the loop has ended nothing is queued any more and callers get an error
// at once instead of waiting for an answer that cannot come.

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "result.h"

namespace corvel::shell::wx {

class Dispatcher {
 public:
  static constexpr std::chrono::seconds kAnswerLimit{60};

  static Dispatcher& instance();

  void open();   // the loop is about to run; called on the event-loop thread
  void close();  // the loop has ended

  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

  // Queues `work`; false when the loop has ended.
  bool post(std::function<void()> work);

  // Runs `work` on the loop thread and returns its result.
  template <class T, class F>
  Result<T> query(F work) {
    if (on_loop_thread()) return work();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto answer = promise->get_future();
    if (!post([promise, work = std::move(work)]() mutable { promise->set_value(work()); }))
      return fail("the window shell has ended");
    // The loop answers within a stop's worst case (the kill tool's and the
    // backend's bounded waits); past this it is not answering at all.
    if (answer.wait_for(kAnswerLimit) != std::future_status::ready)
      return fail("the window shell did not answer");
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return fail("the window shell has ended");
    }
  }

  // Runs `work` on the loop thread and returns once it is done, from
  // whichever thread: a request that succeeded has taken effect.
  Result<> request(std::function<Result<>()> work) { return query<void>(std::move(work)); }

 private:
  std::mutex mutex_;
  bool open_ = false;
  std::thread::id loop_thread_;
};

}  // namespace corvel::shell::wx
