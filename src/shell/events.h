#pragma once
// What the window shell tells its hooks and plug-ins about.

#include <variant>

#include "shell/geometry.h"

namespace corvel::shell {

struct Resized {
  Size inner_size;
};
struct Moved {
  Position outer_position;
};
struct CloseRequested {};
struct Destroyed {};
struct FocusChanged {
  bool gained;
};

using WindowEvent = std::variant<Resized, Moved, CloseRequested, Destroyed, FocusChanged>;

enum class PageLoad { started, finished };

// ExitRequested comes when the last window is gone or an exit was asked for;
// Exit is the final event before the process ends.
enum class RunEvent { exit_requested, exit };

}  // namespace corvel::shell
