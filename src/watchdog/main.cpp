// corvel-watchdog: ends the backend's process tree when the shell is gone,
// however it went (SIGKILL, a crash). The shell starts it next to each
// backend, as the leader of a process group that the backend then joins,
// with the read end of a pipe as its standard input; only the shell holds
// the write end. When that end closes, the read below returns and the
// group, with every descendant, is frozen and killed. Started any other
// way it does nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/linux/process_tree.h"

namespace {

constexpr std::string_view kMode = "--end-group-when-shell-goes";

bool started_by_the_shell(int argc, char** argv) {
  struct stat input {};
  return argc == 2 && argv[1] == kMode && ::fstat(STDIN_FILENO, &input) == 0 &&
         S_ISFIFO(input.st_mode) && ::getpgrp() == ::getpid();
}

}  // namespace

int main(int argc, char** argv) {
  if (!started_by_the_shell(argc, argv)) return 2;
  // Nothing is ever written: the read returns when the shell's end closes.
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  using namespace corvel::platform::process_tree;
  const pid_t self = ::getpid();
  kill_frozen(freeze_tree(self, self, self), self, self);
  return 0;
}
