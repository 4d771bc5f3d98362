#include "startup.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "backend/backend_state.h"
#include "backend/bring_up.h"
#include "backend/end_watch.h"
#include "backend/system_steps.h"
#include "logs/run_log.h"
#include "messages.h"

namespace corvel {
namespace {

std::string health_url(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/health";
}

// The start's port is the configuration's (or one near it), recorded there.
// While the backend starts, the main window's web view-to-be finds its way
// to it, so the main page does not pay for that later.
BringUpPlan first_bring_up(const shell::AppHandle& app, StartupSteps& steps) {
  return {
      .choose_port = [&steps] { return prepare_port(steps); },
      .located =
          [](const std::filesystem::path& executable) {
            logs::log_event("backend " + logs::path_text(executable));
          },
      .launched = [&app](std::uint16_t port) { app->warm_standby_web_view(health_url(port)); },
  };
}

}  // namespace

void run_startup(const shell::AppHandle& app, const std::filesystem::path& resource_dir,
                 const std::shared_ptr<StartupSteps>& steps, const StartupTimings& timings) {
  logs::log_event("resource folder " + logs::path_text(resource_dir));
  // Find the backend, choose its port, launch it, wait until it answers.
  const BringUpPlan plan = first_bring_up(app, *steps);
  auto port = bring_up(app, resource_dir, *steps, timings.probe, plan);
  if (!port) return show_startup_error(app, port.error().message, timings.error_wait);
  if (!*port) return;  // the run is ending

  auto main_window = create_main_window(app, **port);
  if (!main_window) {
    steps->stop(app);
    return show_startup_error(app, messages::main_window_failed, timings.error_wait);
  }
  // From now on an end the shell did not ask for is shown in the main
  // window, with a way to start the backend again.
  supervise_backend(app, {resource_dir, **port}, steps, timings.probe);
  start_delayed_reveal(std::move(*main_window), timings.reveal_delay);
}

Result<> setup_hook(const shell::AppHandle& app) {
  return setup_hook(app, std::make_shared<SystemSteps>(), {});
}

Result<> setup_hook(const shell::AppHandle& app, std::shared_ptr<StartupSteps> steps,
                    StartupTimings timings) {
  auto resource_dir = app->resource_dir();
  if (!resource_dir)
    return fail(std::string(messages::resource_folder_missing) + resource_dir.error().message);
  // Before the worker exists: the run may end at any moment from now on.
  app->state().manage(std::make_shared<BackendState>());
  try {
    std::thread(run_startup, app, std::move(*resource_dir), std::move(steps), timings).detach();
  } catch (const std::system_error& error) {
    return fail(std::string(messages::startup_thread_failed) + error.what());
  }
  return {};
}

}  // namespace corvel
