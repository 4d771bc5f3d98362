#pragma once
// What the shell's own pages for a stop (the backend's, a page's) do for
// their buttons besides what each page itself knows: open the run's log
// folder, and end the run.

#include "result.h"
#include "shell/command_bridge.h"

namespace corvel {

// Opens the run's log folder in the desktop's file manager; a failure also
// costs a line in the log.
Result<> open_run_log_folder();

// Closes the main window: the ordinary end of the run, with status 0.
Result<> close_main_window(const shell::CallContext& context);

}  // namespace corvel
