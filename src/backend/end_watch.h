#pragma once
// Watching the running backend: an end the shell did not ask for (not a stop,
// not while the run ends) ends what the backend left behind, is reported, and
// turns the main window to the shell's own page, which offers a restart.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "backend/probe.h"
#include "backend/steps.h"
#include "shell/shell.h"

namespace corvel {

struct SupervisedBackend {
  std::filesystem::path resource_dir;
  std::uint16_t port = 0;
};

// Watches the registered backend, which listens on `backend.port`. The
// first call keeps `steps`, the probe's timing and the resource folder in
// BackendState (which a restart uses again); later calls, after a restart,
// watch the new backend. A backend that cannot be watched costs a diagnostic
// line: its end then goes unnoticed, as it would have without the watch.
void supervise_backend(const shell::AppHandle& app, const SupervisedBackend& backend,
                       const std::shared_ptr<StartupSteps>& steps, const ProbeTiming& probe);

// The backend with process id `pid` has ended; called by the watch.
void backend_ended(const shell::AppHandle& app, std::uint32_t pid);

}  // namespace corvel
