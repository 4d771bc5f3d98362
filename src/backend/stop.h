#pragma once
// Ends the backend and everything it started. Callable from any thread, any
// number of times: the kill tool runs at most once per launched backend.

#include "shell/shell.h"

namespace corvel {

void stop_backend(const shell::AppHandle& app);

}  // namespace corvel
