#pragma once
// Whether the program answering on the backend's port is the backend we
// started: a program that took the port between our check and the backend's
// bind answers the health check just as well.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/listener.h"
#include "shell/shell.h"

namespace corvel {

struct ListenerVerdict {
  enum Kind { ours, foreign, unknown };
  Kind kind;
  // foreign: the other program as far as it can be seen; unknown: why.
  std::string detail;
  friend bool operator==(const ListenerVerdict&, const ListenerVerdict&) = default;
};

// Judges the sockets listening on the port against the processes of the
// backend's tree: ours only when the tree holds every one of them. A socket
// that anybody else holds makes it foreign; one whose holder cannot be seen
// (and is not known to be another user's) leaves it unknown.
ListenerVerdict judge_listeners(const std::vector<platform::Listener>& listeners,
                                const std::vector<std::uint32_t>& tree);

// Whether an answer on `port` may count as the registered backend's. A
// foreign program's does not (one line names it, once per program); where
// the holder cannot be told, it counts as before (one line says so, once).
class ListenerCheck {
 public:
  bool answer_is_ours(const shell::AppHandle& app, std::uint16_t port);

 private:
  std::vector<std::string> told_;
};

}  // namespace corvel
