#include "backend/restart.h"

#include <string>
#include <system_error>
#include <thread>

#include "app_windows/main_window.h"
#include "backend/bring_up.h"
#include "backend/end_watch.h"
#include "backend/recovery_choices.h"
#include "backend/stopped_state.h"
#include "diagnostics.h"
#include "logs/run_log.h"

namespace corvel {
namespace {

// A restart that reached its end: the port it listens on, or nothing when
// the run is ending and nothing was started.
using Restarted = Result<std::optional<std::uint16_t>>;

Restarted start_again(const shell::AppHandle& app, Supervision& supervision) {
  const auto& steps = supervision.steps;
  std::filesystem::path resource_dir;
  std::uint16_t previous = 0;
  {
    std::lock_guard hold(supervision.lock);
    resource_dir = supervision.resource_dir;
    previous = supervision.port;
  }
  // The backend may have been removed or replaced since the first start.
  auto executable = steps.locate(resource_dir);
  if (!executable) return fail(std::string(not_found_message));
  const std::uint16_t port =
      restart_port(previous, steps.port_free, [&steps] { return prepare_port(steps); });
  logs::log_event("port " + std::to_string(port));
  auto launched = launch_registered(app, *executable, port, steps);
  if (!launched) return std::unexpected(launched.error());
  if (*launched == Launch::run_ending) return std::nullopt;
  if (auto ready = probe_registered(app, port, steps, supervision.timings.probe); !ready)
    return std::unexpected(ready.error());
  return port;
}

// No restart button any more: the user reads why, and may open the logs or
// end the program.
void report_failure(const shell::AppHandle& app, Supervision& supervision,
                    const std::string& message) {
  diagnostic(message);
  {
    std::lock_guard hold(supervision.lock);
    supervision.phase = RecoveryPhase::failed;
    supervision.message = message;
  }
  if (auto main = app->get_window(main_label))
    (void)main->eval(state_script(recovery_state(supervision)));
}

// Running again before the watch starts: a backend that ends at once is
// then reported like any other, after the main window has gone back.
void return_to_backend(const shell::AppHandle& app, Supervision& supervision, std::uint16_t port) {
  SupervisedBackend backend{.resource_dir = {}, .port = port};
  std::string address;
  {
    std::lock_guard hold(supervision.lock);
    address = return_address(supervision.shown_when_ended, supervision.port, port);
    backend.resource_dir = supervision.resource_dir;
    supervision.port = port;
    supervision.phase = RecoveryPhase::running;
    supervision.message.clear();
  }
  logs::log_event("back to " + address);
  if (auto main = app->get_window(main_label)) (void)main->navigate(shell::ExternalUrl{address});
  supervise_backend(app, backend, supervision.steps, supervision.timings);
}

}  // namespace

Result<> request_restart(const shell::AppHandle& app) {
  auto supervision = app->state().try_get<Supervision>();
  if (!supervision) return fail("the backend is not supervised");
  {
    std::lock_guard hold(supervision->lock);
    if (supervision->phase != RecoveryPhase::stopped) return fail("the backend is not stopped");
    supervision->phase = RecoveryPhase::restarting;
  }
  try {
    std::thread(run_restart, app).detach();
  } catch (const std::system_error& error) {
    std::lock_guard hold(supervision->lock);
    supervision->phase = RecoveryPhase::stopped;
    return fail(std::string("the restart could not begin: ") + error.what());
  }
  return {};
}

void run_restart(const shell::AppHandle& app) {
  auto supervision = app->state().try_get<Supervision>();
  if (!supervision) return;
  logs::log_event("restart");
  auto restarted = start_again(app, *supervision);
  if (!restarted) return report_failure(app, *supervision, restarted.error().message);
  if (*restarted) return_to_backend(app, *supervision, **restarted);
}

}  // namespace corvel
