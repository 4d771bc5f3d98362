#include "backend/end_watch.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app_windows/main_window.h"
#include "backend/backend_state.h"
#include "backend/recovery_choices.h"
#include "backend/stop.h"
#include "backend/stopped_state.h"
#include "diagnostics.h"

namespace corvel {
namespace {

std::shared_ptr<Supervision> registered_supervision(const shell::AppHandle& app,
                                                    const SupervisedBackend& backend,
                                                    const StartupSteps& steps,
                                                    const StartupTimings& timings) {
  if (auto supervision = app->state().try_get<Supervision>()) {
    std::lock_guard hold(supervision->lock);
    supervision->port = backend.port;
    return supervision;
  }
  auto supervision = std::make_shared<Supervision>();
  supervision->resource_dir = backend.resource_dir;
  supervision->port = backend.port;
  supervision->steps = steps;
  supervision->timings = timings;
  app->state().manage(supervision);
  return supervision;
}

// The ended backend's record, when its end was not the shell's doing: the
// run is not ending (a stop closes the gate first) and the slot still holds
// this very backend (a stop empties it). Gate before slot, as everywhere.
std::optional<platform::ChildProcess> take_unasked_end(const shell::AppHandle& app,
                                                       std::uint32_t pid) {
  auto gate = app->state().try_get<BackendLaunchGate>();
  std::unique_lock<std::mutex> gate_hold;
  if (gate) gate_hold = std::unique_lock(gate->lock);
  if (gate && gate->closed) return std::nullopt;
  auto state = app->state().try_get<BackendState>();
  if (!state) return std::nullopt;
  std::lock_guard slot_hold(state->lock);
  if (!state->slot || state->slot->id() != pid) return std::nullopt;
  return std::exchange(state->slot, std::nullopt);
}

std::optional<platform::ExitStatus> how_it_ended(platform::ChildProcess& child) {
  auto status = child.try_exit_status();
  return status ? *status : std::nullopt;
}

// The window keeps its place, size and focus: only its page changes.
void show_stopped_page(const shell::AppHandle& app, Supervision& supervision,
                       const std::optional<platform::ExitStatus>& status) {
  auto main = app->get_window(main_label);
  if (!main) return;
  auto shown = main->url();
  {
    std::lock_guard hold(supervision.lock);
    supervision.phase = RecoveryPhase::stopped;
    supervision.message = stopped_message(status);
    supervision.shown_when_ended = shown ? *shown : std::string();
  }
  (void)main->navigate(shell::AppUrl{std::string(stopped_page)});
}

}  // namespace

void supervise_backend(const shell::AppHandle& app, const SupervisedBackend& backend,
                       const StartupSteps& steps, const StartupTimings& timings) {
  auto supervision = registered_supervision(app, backend, steps, timings);
  std::weak_ptr<shell::App> weak_app = app;
  auto watched = supervision->steps.watch(app, [weak_app](std::uint32_t pid) {
    if (auto app = weak_app.lock()) backend_ended(app, pid);
  });
  if (!watched) diagnostic("the backend's end is not watched: " + watched.error().message);
}

void backend_ended(const shell::AppHandle& app, std::uint32_t pid) {
  auto supervision = app->state().try_get<Supervision>();
  if (!supervision) return;
  auto child = take_unasked_end(app, pid);
  if (!child) return;
  const auto status = how_it_ended(*child);
  // Whatever it started may still run, holding files or the port.
  end_backend_tree(*child);
  diagnostic(unexpected_end_line(status));
  show_stopped_page(app, *supervision, status);
}

}  // namespace corvel
