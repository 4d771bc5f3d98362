#include "backend/stop.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "backend/backend_state.h"
#include "backend/exit_status_text.h"
#include "logs/run_log.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

// The event loop calls this on its own thread, so no wait is unbounded. A
// backend the tree kill did not end is ended directly.
constexpr auto kBackendWait = 5s;
constexpr auto kTerminateWait = 1s;

// Whether the backend ended by itself or by our kill, the log says how.
void log_end(platform::ChildProcess& child) {
  auto status = child.try_exit_status();
  if (status && *status)
    logs::log_event("backend ended: " + exit_status_text(**status));
  else
    logs::log_event("backend stopped; how it ended is unknown");
}

// The real tree kill, which says in the run's log how it went.
bool kill_and_tell(platform::ChildProcess& child) {
  auto ending = child.kill_tree();
  logs::log_event("backend's tree: " + ending.how);
  return ending.ended;
}

void end_child(platform::ChildProcess& child, const TreeKill& kill_tree) {
  bool killed = kill_tree(child);
  if (!killed || !child.wait_for_exit(kBackendWait)) {
    child.terminate();
    child.wait_for_exit(kTerminateWait);
  }
  log_end(child);
  child.close();
}

}  // namespace

void end_backend_tree(platform::ChildProcess& child) {
  end_child(child, kill_and_tell);
}

void stop_backend(const shell::AppHandle& app) {
  stop_backend_using(app, kill_and_tell);
}

void stop_backend_using(const shell::AppHandle& app, const TreeKill& kill_tree) {
  auto state = app->state().try_get<BackendState>();
  if (!state) return;
  // Held until every handle is released: a launch under way is waited for
  // and its backend found here; a second caller waits, then finds the slot
  // empty, so the tree is killed once; and nothing is launched after it.
  std::lock_guard lock(state->lock);
  state->closed = true;
  auto child = std::exchange(state->slot, std::nullopt);
  if (!child) return;
  end_child(*child, kill_tree);
}

}  // namespace corvel
