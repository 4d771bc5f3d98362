#pragma once

#include <functional>

namespace corvel::shell::wx {

// SIGTERM, SIGINT and SIGHUP (a user's kill, Ctrl+C, a session or service
// manager; on Windows the end of the user's session) call `end_run` on the
// event-loop thread instead of killing the process, so the run ends as when
// its last window closes: the exit event runs and the backend is stopped.
// The process may be ended soon after the notice has been answered, so
// `end_run` does the run's end before it returns. Loop thread only, once.
void end_run_on_termination_signals(std::function<void()> end_run);

}  // namespace corvel::shell::wx
