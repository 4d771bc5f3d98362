#pragma once
// Who holds the listening sockets that a connection to 127.0.0.1:<port>
// reaches: what answers there need not be the program we started.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace corvel::platform {

struct Listener {
  // The process holding the socket, when the system lets us see it.
  std::optional<std::uint32_t> pid;
  // Its program's file name, when known.
  std::string program;
  // Held by a process of another user (Linux tells this even when it hides
  // the process).
  bool other_user = false;
};

// The sockets listening on 127.0.0.1:`port` itself or, when there is none,
// on every address of the port (IPv4, or IPv6 that also takes IPv4). The
// processes of `search_first` are searched first, so finding a socket of
// theirs is quick. Fails when the system's table of sockets cannot be read.
Result<std::vector<Listener>> loopback_listeners(std::uint16_t port,
                                                 const std::vector<std::uint32_t>& search_first);

}  // namespace corvel::platform
