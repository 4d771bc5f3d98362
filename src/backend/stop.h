#pragma once
// Ends the backend and everything it started. Callable from any thread, any
// number of times: the kill tool runs at most once per launched backend.

#include <functional>

#include "platform/process.h"
#include "shell/shell.h"

namespace corvel {

void stop_backend(const shell::AppHandle& app);

// Ends what is left of a backend already taken out of BackendState (the
// process itself, or once it has ended by itself, what it started), waits
// for it, logs how it ended and releases the record.
void end_backend_tree(platform::ChildProcess& child);

// The same, with the step that ends the process tree supplied by the caller
// (tests wrap the real one to watch it); it returns true when it succeeded.
using TreeKill = std::function<bool(platform::ChildProcess&)>;
void stop_backend_using(const shell::AppHandle& app, const TreeKill& kill_tree);

}  // namespace corvel
