#pragma once
// A piece of a test run in a child process of its own (a fork of the test
// program), as a case needs where what it checks ends or changes the process
// that does it: the child exits with what the piece returns, and one that a
// failed test leaves running is killed and reaped with the fixture.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace corvel::test {

class ForkedChild {
 public:
  explicit ForkedChild(const std::function<int()>& piece) : pid_(::fork()) {
    if (pid_ == 0) ::_exit(piece());
  }
  ~ForkedChild() { end(); }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The raw status waitpid gives, once it has ended; nothing when it cannot
  // be waited for.
  std::optional<int> wait() {
    if (started() && !reaped_) {
      int status = 0;
      reaped_ = true;
      if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
    }
    return status_;
  }
  // Its status if it ends within `limit`; nothing, and it runs on, otherwise.
  std::optional<int> wait_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (started() && !reaped_) {
      const pid_t got = ::waitpid(pid_, &status, WNOHANG);
      if (got != 0) {
        reaped_ = true;
        if (got == pid_) status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }
  // Kills it if it has not been reaped yet, and reaps it: whether it was.
  bool end() {
    if (!started()) return false;
    if (!reaped_) ::kill(pid_, SIGKILL);
    return wait().has_value();
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
  std::optional<int> status_;
};

}  // namespace corvel::test
