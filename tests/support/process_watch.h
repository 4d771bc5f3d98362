#pragma once
// One process, watched by its id from the moment the watch is made: whether
// it still runs, and its end if a failed test left it running.

#include <chrono>
#include <cstdint>

namespace corvel::test {

class ProcessWatch {
 public:
  explicit ProcessWatch(std::uint32_t pid);
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  std::uint32_t pid() const { return pid_; }
  // Whether it runs no more, waiting up to `wait` for it (Linux: gone or a
  // zombie).
  bool ended(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;
  // Whether it has ended and nothing of it is left for us to reap (Linux:
  // gone, not even a zombie).
  bool released() const;
  // Ends it if it still runs: whatever a failed test left must not outlive it.
  void end() const;

 private:
  std::uint32_t pid_;
  void* handle_ = nullptr;
};

}  // namespace corvel::test
