#include "backend/restart.h"

#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "app_windows/main_window.h"
#include "backend/backend_state.h"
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

Restarted start_again(const shell::AppHandle& app, BackendState& backend) {
  std::shared_ptr<StartupSteps> steps;
  ProbeTiming probe;
  std::filesystem::path resource_dir;
  std::uint16_t previous = 0;
  {
    std::lock_guard hold(backend.lock);
    steps = backend.steps;
    probe = backend.probe;
    resource_dir = backend.resource_dir;
    previous = backend.port;
  }
  return bring_up(app, resource_dir, *steps, probe, {.choose_port = [&] {
                    return restart_port(
                        previous, [&](std::uint16_t port) { return steps->port_free(port); },
                        [&] { return prepare_port(*steps); });
                  }});
}

// No restart button any more: the user reads why, and may open the logs or
// end the program.
void report_failure(const shell::AppHandle& app, BackendState& backend,
                    const std::string& message) {
  diagnostic(message);
  {
    std::lock_guard hold(backend.lock);
    backend.phase = BackendPhase::failed;
    backend.message = message;
  }
  if (auto main = app->get_window(main_label))
    (void)main->eval(state_script(recovery_state(backend)));
}

// Running again before the watch starts: a backend that ends at once is
// then reported like any other, after the main window has gone back.
void return_to_backend(const shell::AppHandle& app, BackendState& backend, std::uint16_t port) {
  SupervisedBackend watched{.resource_dir = {}, .port = port};
  std::shared_ptr<StartupSteps> steps;
  ProbeTiming probe;
  std::string address;
  {
    std::lock_guard hold(backend.lock);
    address = return_address(backend.shown_when_ended, backend.port, port);
    watched.resource_dir = backend.resource_dir;
    steps = backend.steps;
    probe = backend.probe;
    backend.port = port;
    backend.phase = BackendPhase::running;
    backend.message.clear();
  }
  logs::log_event("back to " + address);
  if (auto main = app->get_window(main_label)) (void)main->navigate(shell::ExternalUrl{address});
  supervise_backend(app, watched, steps, probe);
}

}  // namespace

Result<nlohmann::json> request_restart(const shell::AppHandle& app) {
  auto backend = app->state().try_get<BackendState>();
  if (!backend) return fail("the backend is not supervised");
  nlohmann::json taken;
  {
    std::lock_guard hold(backend->lock);
    if (!supervised(backend->phase)) return fail("the backend is not supervised");
    if (backend->phase != BackendPhase::ended) return fail("the backend is not stopped");
    backend->phase = BackendPhase::restarting;
    taken = recovery_state_held(*backend);
  }
  try {
    std::thread(run_restart, app).detach();
  } catch (const std::system_error& error) {
    std::lock_guard hold(backend->lock);
    backend->phase = BackendPhase::ended;
    return fail(std::string("the restart could not begin: ") + error.what());
  }
  return taken;
}

void run_restart(const shell::AppHandle& app) {
  auto backend = app->state().try_get<BackendState>();
  if (!backend) return;
  logs::log_event("restart");
  auto restarted = start_again(app, *backend);
  if (!restarted) return report_failure(app, *backend, restarted.error().message);
  if (*restarted) return_to_backend(app, *backend, **restarted);
}

}  // namespace corvel
