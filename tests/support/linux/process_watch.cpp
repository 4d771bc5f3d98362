#include "support/process_watch.h"

#include <signal.h>
#include <sys/types.h>

#include <thread>

#include "support/linux/process_files.h"

namespace corvel::test {

using namespace std::chrono_literals;

ProcessWatch::ProcessWatch(std::uint32_t pid) : pid_(pid) {}

ProcessWatch::~ProcessWatch() = default;

bool ProcessWatch::ended(std::chrono::milliseconds wait) const {
  // A reaped process is absent; a killed one whose parent has not reaped it
  // yet is a zombie. Either way it runs no more.
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const char state = process_state(pid_);
    if (state == 0 || state == 'Z') return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

bool ProcessWatch::released() const {
  return process_state(pid_) == 0;
}

void ProcessWatch::end() const {
  if (pid_ > 0 && !ended()) ::kill(static_cast<pid_t>(pid_), SIGKILL);
}

}  // namespace corvel::test
