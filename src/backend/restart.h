#pragma once
// Starting the backend again after it stopped unexpectedly, when the user
// asks for it on the shell's page: on the same port while that is free, the
// page showing progress meanwhile; then the main window goes back to where
// it was. Never by itself, and not again after a restart that failed.

#include <nlohmann/json.hpp>

#include "result.h"
#include "shell/shell.h"

namespace corvel {

// Starts the restart on a thread of its own and returns at once, with the
// page's state as the restart was taken on (a quick restart may be over by
// the time the caller reads the record). Fails when the backend is not
// stopped (it runs, a restart is under way, or one failed).
Result<nlohmann::json> request_restart(const shell::AppHandle& app);

// The restart itself, on the calling thread: the page learns of a failure
// (with the start-up message that fits it); on success the main window
// returns to the backend's pages.
void run_restart(const shell::AppHandle& app);

}  // namespace corvel
