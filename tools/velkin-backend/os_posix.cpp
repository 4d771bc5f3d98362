#include <spawn.h>
#include <unistd.h>

#include "os.h"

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

void set_listen_options(socket_t sock) {
  // Plain address reuse like most servers; no SO_REUSEPORT.
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace velkin
