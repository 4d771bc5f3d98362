#include "backend/exit_check.h"

#include <mutex>

#include "backend/backend_state.h"

namespace corvel {

std::optional<platform::ExitStatus> backend_exit_status(const shell::AppHandle& app) {
  auto state = app->state().try_get<BackendState>();
  if (!state) return std::nullopt;
  // The record's lock (see backend_state.h) keeps a stop from reaping the
  // child while we look.
  std::lock_guard lock(state->lock);
  if (!state->slot) return std::nullopt;
  auto status = state->slot->try_exit_status();
  // A status that cannot be read is no proof of an end: the probe carries
  // on, and its time limit still ends the wait.
  return status ? *status : std::nullopt;
}

Result<> watch_backend_end(const shell::AppHandle& app, BackendEnded ended) {
  auto state = app->state().try_get<BackendState>();
  if (!state) return fail("no backend is registered");
  std::lock_guard lock(state->lock);
  if (!state->slot) return fail("no backend is registered");
  const std::uint32_t pid = state->slot->id();
  return state->slot->watch_end([ended = std::move(ended), pid] { ended(pid); });
}

}  // namespace corvel
