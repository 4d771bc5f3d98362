#include "backend/port.h"

#include <algorithm>

#include "platform/socket.h"

namespace corvel {
namespace {

constexpr unsigned default_first_port = 8710;
constexpr unsigned ports_after_first = 50;
constexpr unsigned highest_port = 65535;

// Free at this moment; the test socket is closed at once, so nothing is held.
bool is_free(unsigned port) {
  return platform::loopback_port_free(static_cast<std::uint16_t>(port));
}

std::optional<std::uint16_t> system_assigned_port() {
  auto socket = platform::listen_loopback(0);
  if (!socket) return std::nullopt;
  auto port = platform::local_port(*socket);
  if (!port) return std::nullopt;
  return *port;
}

}  // namespace

std::uint16_t choose_port(std::optional<std::uint16_t> preferred) {
  // Counted in unsigned, not uint16_t: the range may end at 65535 itself.
  const unsigned first = preferred.value_or(default_first_port);
  const unsigned last = std::min(first + ports_after_first, highest_port);
  for (unsigned port = first; port <= last; ++port)
    if (is_free(port)) return static_cast<std::uint16_t>(port);
  return system_assigned_port().value_or(static_cast<std::uint16_t>(first));
}

}  // namespace corvel
