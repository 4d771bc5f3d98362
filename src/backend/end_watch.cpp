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

// The record notes the watched backend's port; the first call also what a
// restart takes again.
void keep_supervised(const shell::AppHandle& app, const SupervisedBackend& backend,
                     const std::shared_ptr<StartupSteps>& steps, const ProbeTiming& probe) {
  auto state = app->state().try_get<BackendState>();
  if (!state) {
    app->state().manage(std::make_shared<BackendState>());
    state = app->state().try_get<BackendState>();
  }
  std::lock_guard hold(state->lock);
  state->port = backend.port;
  if (supervised(state->phase)) return;
  state->phase = BackendPhase::running;
  state->resource_dir = backend.resource_dir;
  state->steps = steps;
  state->probe = probe;
}

// The ended backend's record, when its end was not the shell's doing and the
// main window shows it: the run is not ending (a stop closes the record
// first) and the slot still holds this very backend (a stop empties it).
std::optional<platform::ChildProcess> take_unasked_end(BackendState& state, std::uint32_t pid) {
  std::lock_guard hold(state.lock);
  if (!supervised(state.phase) || state.closed) return std::nullopt;
  if (!state.slot || state.slot->id() != pid) return std::nullopt;
  return std::exchange(state.slot, std::nullopt);
}

std::optional<platform::ExitStatus> how_it_ended(platform::ChildProcess& child) {
  auto status = child.try_exit_status();
  return status ? *status : std::nullopt;
}

// The window keeps its place, size and focus: only its page changes.
void show_stopped_page(const shell::AppHandle& app, BackendState& state,
                       const std::optional<platform::ExitStatus>& status) {
  auto main = app->get_window(main_label);
  if (!main) return;
  auto shown = main->url();
  {
    std::lock_guard hold(state.lock);
    state.phase = BackendPhase::ended;
    state.message = stopped_message(status);
    state.shown_when_ended = shown ? *shown : std::string();
  }
  (void)main->navigate(shell::AppUrl{std::string(stopped_page)});
}

}  // namespace

void supervise_backend(const shell::AppHandle& app, const SupervisedBackend& backend,
                       const std::shared_ptr<StartupSteps>& steps, const ProbeTiming& probe) {
  keep_supervised(app, backend, steps, probe);
  std::weak_ptr<shell::App> weak_app = app;
  auto watched = steps->watch(app, [weak_app](std::uint32_t pid) {
    if (auto app = weak_app.lock()) backend_ended(app, pid);
  });
  if (!watched) diagnostic("the backend's end is not watched: " + watched.error().message);
}

void backend_ended(const shell::AppHandle& app, std::uint32_t pid) {
  auto state = app->state().try_get<BackendState>();
  if (!state) return;
  auto child = take_unasked_end(*state, pid);
  if (!child) return;
  const auto status = how_it_ended(*child);
  // Whatever it started may still run, holding files or the port.
  end_backend_tree(*child);
  diagnostic(unexpected_end_line(status));
  show_stopped_page(app, *state, status);
}

}  // namespace corvel
