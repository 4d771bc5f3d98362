#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "../os.h"

namespace velkin {

int own_pid() {
  return static_cast<int>(getpid());
}

std::optional<int> spawn_grandchild() {
  char sleep_name[] = "sleep";
  char duration[] = "100000";
  char* argv[] = {sleep_name, duration, nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) return std::nullopt;
  return static_cast<int>(pid);
}

void end_by_signal(int signal) {
  // A crash on purpose must not leave a core file in the backend's folder.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  ::signal(signal, SIG_DFL);
  raise(signal);
  std::_Exit(125);
}

void set_listen_options(socket_t sock) {
  // Plain address reuse like most servers; no SO_REUSEPORT.
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace velkin
