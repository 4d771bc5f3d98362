#pragma once
// What the window shell tells its hooks and plug-ins about.

#include <string>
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
// The window's web view could not be made after all: the window shows
// nothing and never will. `reason` names what failed.
struct WebViewFailed {
  std::string reason;
  // The view was to replace one the window had (its browser ended), so the
  // window had shown pages: not its first view.
  bool replacing = false;
};

using WindowEvent =
    std::variant<Resized, Moved, CloseRequested, Destroyed, FocusChanged, WebViewFailed>;

enum class PageLoad { started, finished };

// ExitRequested comes when the last window is gone or an exit was asked for;
// Exit is the final event before the process ends.
enum class RunEvent { exit_requested, exit };

}  // namespace corvel::shell
