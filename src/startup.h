#pragma once
// The set-up hook and the start-up worker: find the backend, choose and record
// its port, launch it, wait until it answers, then open the main window.

#include <chrono>
#include <filesystem>
#include <memory>

#include "app_windows/main_window.h"
#include "app_windows/startup_error.h"
#include "backend/probe.h"
#include "backend/steps.h"
#include "result.h"
#include "shell/shell.h"

namespace corvel {

// How long the start-up waits at each point.
struct StartupTimings {
  ProbeTiming probe{};
  std::chrono::milliseconds reveal_delay = corvel::reveal_delay;
  std::chrono::milliseconds error_wait = startup_error_wait;
};

// Called once on the event-loop thread after the loading window exists:
// starts the worker and returns at once.
Result<> setup_hook(const shell::AppHandle& app);
Result<> setup_hook(const shell::AppHandle& app, std::shared_ptr<StartupSteps> steps,
                    StartupTimings timings);

// The worker's whole run, on the calling thread. Every failure ends in
// show_startup_error, which ends the program.
void run_startup(const shell::AppHandle& app, const std::filesystem::path& resource_dir,
                 const std::shared_ptr<StartupSteps>& steps, const StartupTimings& timings);

}  // namespace corvel
