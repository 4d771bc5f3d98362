#pragma once
// Whether the registered backend has ended, asked while it is probed.

#include <optional>

#include "platform/process.h"
#include "shell/shell.h"

namespace corvel {

// How the backend ended; nothing while it runs, before it is registered and
// once a stop has taken it (its end is then the stop's business).
std::optional<platform::ExitStatus> backend_exit_status(const shell::AppHandle& app);

}  // namespace corvel
