#pragma once
// Whether the registered backend has ended, asked while it is probed, and
// word of its end while it runs.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/process.h"
#include "shell/shell.h"

namespace corvel {

// How the backend ended; nothing while it runs, before it is registered and
// once a stop has taken it (its end is then the stop's business).
std::optional<platform::ExitStatus> backend_exit_status(const shell::AppHandle& app);

// Has `ended` called with the registered backend's process id when that
// backend ends, for whatever reason. Fails when no backend is registered or
// the system cannot watch it.
using BackendEnded = std::function<void(std::uint32_t pid)>;
Result<> watch_backend_end(const shell::AppHandle& app, BackendEnded ended);

}  // namespace corvel
