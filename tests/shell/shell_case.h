#pragma once
// wx can start only once per process, and a run that has ended cannot start
// again, so every case runs in a child process of its own: SHELL_CASE(name)
// defines the case body as InChild.name and a test WxShell.name that runs this
// program again with only that case selected and expects it to pass.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace corvel::shell_test {

// Runs InChild.<name> in a new process of this program; its output on failure.
void expect_case_passes_in_child(const std::string& name);

// A one-way signal between the event-loop thread and a test's worker.
class Signal {
 public:
  void raise() {
    std::lock_guard lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return raised_; });
  }
  bool raised() {
    std::lock_guard lock(mutex_);
    return raised_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace corvel::shell_test

#define SHELL_CASE(name)                                      \
  TEST(WxShell, name) {                                       \
    ::corvel::shell_test::expect_case_passes_in_child(#name); \
  }                                                           \
  TEST(InChild, name)
