#pragma once
// What the main window does when the web engine fails under its page: a
// renderer that ended is replaced by loading the page again; a second end
// within a minute is a crash loop, and a renderer that has not answered for
// ten seconds will not: both get the shell's page for a stopped page, from
// which the user reloads, opens the logs or quits.

#include <chrono>
#include <functional>
#include <optional>

#include "shell/engine_failure.h"

namespace corvel {

inline constexpr std::chrono::seconds crash_loop_window{60};
inline constexpr std::chrono::seconds unresponsive_limit{10};
// Reports of an unresponsive renderer further apart than this belong to two
// stretches: the renderer answered in between.
inline constexpr std::chrono::seconds unresponsive_report_gap{10};

enum class PageAction {
  none,               // the page is as it was (or the window shell restored it)
  reload,             // load the address the window showed
  show_stopped_page,  // the shell's page for a stopped page
};

struct PageDecision {
  PageAction action = PageAction::none;
  // The failure deserves its line in the log: every end, and the first
  // report of an unresponsive stretch (not each repeat).
  bool report = false;
};

class PageFailurePolicy {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit PageFailurePolicy(Clock clock = std::chrono::steady_clock::now);

  PageDecision on_failure(shell::EngineFailure failure);

 private:
  PageDecision on_end();
  PageDecision on_unresponsive();

  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> last_end_;
  std::optional<std::chrono::steady_clock::time_point> unresponsive_since_;
  std::optional<std::chrono::steady_clock::time_point> last_unresponsive_;
};

}  // namespace corvel
