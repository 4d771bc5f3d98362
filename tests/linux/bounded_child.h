#pragma once
// Runs one step of the start-up in a child process under a time limit and,
// outside the sanitizers, a memory limit, so that a fault in reading a
// hostile file shows as a failed case, never as a test that hangs or eats
// the machine's memory.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "support/file_text.h"
#include "support/linux/forked_child.h"

namespace corvel::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
// Long enough for a whole file of a size limit (a 128 MiB window geometry
// file: 3 s here, about 5 under ASan, over 20 under TSan); a step that waits
// on a pipe never ends.
inline constexpr auto kTimeLimit =
    kSanitized ? std::chrono::seconds(120) : std::chrono::seconds(20);
inline constexpr rlim_t kMemoryLimit = rlim_t{1} << 30;  // address space, 1 GiB

struct BoundedRun {
  bool finished = false;  // exited by itself, with status 0
  std::string stderr_text;
  std::string outcome;  // how the child ended, for messages
};

// Runs `step` in a child whose standard error goes to `stderr_file`, killed
// after kTimeLimit.
inline BoundedRun run_bounded(const std::function<void()>& step,
                              const std::filesystem::path& stderr_file) {
  ForkedChild child([&] {
    int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, STDERR_FILENO);
    // The sanitizers reserve terabytes of address space for their shadow, so
    // under them only the time limit applies.
    if (!kSanitized) {
      rlimit memory{kMemoryLimit, kMemoryLimit};
      ::setrlimit(RLIMIT_AS, &memory);
    }
    step();
    std::fflush(nullptr);
    return 0;
  });
  BoundedRun run;
  if (!child.started()) {
    run.outcome = "fork failed";
    return run;
  }
  const auto status = child.wait_for(kTimeLimit);
  if (!status) child.end();
  run.stderr_text = read_file(stderr_file);
  if (!status) {
    run.outcome = "still running after the time limit";
    return run;
  }
  run.finished = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  run.outcome = WIFSIGNALED(*status) ? "killed by signal " + std::to_string(WTERMSIG(*status))
                                     : "exit status " + std::to_string(WEXITSTATUS(*status));
  return run;
}

}  // namespace corvel::test
