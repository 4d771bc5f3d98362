#pragma once
// Runs one piece of work on several threads released at the same moment, and
// waits a bounded time for all of them.
//
// Built on a mutex and condition variable on purpose: mingw's libstdc++ 12
// implements std::latch, std::barrier and atomic waits without a futex, and
// there they lose wake-ups (a two-thread latch hung within a few thousand
// rounds under Wine), which once left a test waiting for ever.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvel::testing {

// When the threads are not all released, or not all finished, within `limit`,
// a thread still running may yet touch the caller's objects, so the test
// process cannot go on: it reports `what` and ends at once.
inline void run_together(int count, const std::function<void()>& work,
                         std::chrono::milliseconds limit, const char* what) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int finished = 0;
  };
  auto shared = std::make_shared<Shared>();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto give_up = [what] {
    std::fprintf(stderr, "%s: threads still running after the time limit\n", what);
    std::fflush(nullptr);
    std::_Exit(3);
  };

  for (int i = 0; i < count; ++i) {
    std::thread([shared, count, &work, deadline, give_up] {
      {
        std::unique_lock lock(shared->mutex);
        ++shared->arrived;
        shared->changed.notify_all();
        if (!shared->changed.wait_until(lock, deadline, [&] { return shared->arrived == count; }))
          give_up();
      }
      work();
      std::lock_guard lock(shared->mutex);
      ++shared->finished;
      shared->changed.notify_all();
    }).detach();
  }

  std::unique_lock lock(shared->mutex);
  if (!shared->changed.wait_until(lock, deadline, [&] { return shared->finished == count; }))
    give_up();
}

}  // namespace corvel::testing
