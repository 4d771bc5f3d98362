#pragma once
// The moves that restoring a window's saved geometry causes. The window shell
// may report them long after the restore is over: it holds a move until the
// frame has settled, and a hidden window is placed and maximized by the
// desktop only when it is shown. Whenever its report comes, each such move is
// the restore's and not the user's.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "shell/geometry.h"

namespace corvel {

class RestoreEchoes {
 public:
  // A restore of `label` begins: what an earlier one expected is forgotten.
  void begin(const std::string& label);
  // Before the restore asks for the change (its report can come before the
  // request returns); cancelled when the request failed.
  void expect_placement(const std::string& label, shell::Position position);
  void expect_maximize(const std::string& label);
  void cancel_placement(const std::string& label);
  void cancel_maximize(const std::string& label);
  // The window is gone.
  void forget(const std::string& label);

  // Whether a move of `label` to `position` reports a change of the restore,
  // which it then no longer expects. `maximized` is the window's state now,
  // or nothing while the restore is still under way (then every move is the
  // restore's). After the restore, the first move that is none of the
  // expected ones ends the expectation: from there on every move counts.
  bool take(const std::string& label, shell::Position position, std::optional<bool> maximized);

 private:
  struct Expected {
    std::optional<shell::Position> placed;  // the outer position it was given
    bool maximized = false;                 // it was maximized
  };

  std::mutex mutex_;
  std::map<std::string, Expected, std::less<>> expected_;
};

}  // namespace corvel
