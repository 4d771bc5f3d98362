#include "backend/bring_up.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "backend/backend_state.h"
#include "backend/exit_status_text.h"
#include "logs/run_log.h"
#include "messages.h"

namespace corvel {
namespace {

// A worker run alone (its tests) finds no record from the set-up hook, and
// registers one once its backend is launched.
void register_backend(const shell::AppHandle& app, platform::ChildProcess child) {
  auto state = std::make_shared<BackendState>();
  state->phase = BackendPhase::launching;
  state->slot.emplace(std::move(child));
  app->state().manage(std::move(state));
}

long long milliseconds_since(std::chrono::steady_clock::time_point start) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

}  // namespace

std::string exited_message(const platform::ExitStatus& status) {
  return messages::backend_exited_early(exit_status_text(status));
}

// Nothing here ends the start-up: without a usable configuration there is
// just no preferred port, and a failed write only costs a diagnostic line.
std::uint16_t prepare_port(StartupSteps& steps) {
  auto config = steps.read_config();
  const std::uint16_t port = steps.choose_port(config.preferred_port);
  if (config.object) steps.record_port(config.path, std::move(*config.object), port);
  return port;
}

Result<Launch> launch_registered(const shell::AppHandle& app,
                                 const std::filesystem::path& executable, std::uint16_t port,
                                 StartupSteps& steps) {
  auto state = app->state().try_get<BackendState>();
  std::unique_lock<std::mutex> hold;
  if (state) hold = std::unique_lock(state->lock);
  // The run is ending (its last window was closed): nobody would stop a
  // backend started now.
  if (state && state->closed) return Launch::run_ending;
  auto child = steps.launch(executable, port);
  if (!child) return fail(std::string(messages::backend_launch_failed) + child.error().message);
  logs::log_event("backend pid " + std::to_string(child->id()));
  // From here on the backend's lifetime belongs to BackendState: whoever
  // stops it later finds it there. A restart fills the slot that the ended
  // backend left empty.
  if (!state) {
    register_backend(app, std::move(*child));
    return Launch::launched;
  }
  if (state->phase == BackendPhase::idle) state->phase = BackendPhase::launching;
  state->slot.emplace(std::move(*child));
  return Launch::launched;
}

Result<> probe_registered(const shell::AppHandle& app, std::uint16_t port, StartupSteps& steps,
                          const ProbeTiming& timing) {
  const auto probing = std::chrono::steady_clock::now();
  const auto readiness = steps.wait_ready(app, port, timing);
  if (readiness.kind == Readiness::ready) {
    logs::log_event("ready after " + std::to_string(milliseconds_since(probing)) + " ms");
    return {};
  }
  // An ended backend may leave children of its own: the stop ends them.
  steps.stop(app);
  return fail(readiness.kind == Readiness::exited ? exited_message(readiness.exit_status)
                                                  : std::string(messages::backend_not_ready));
}

Result<std::optional<std::uint16_t>> bring_up(const shell::AppHandle& app,
                                              const std::filesystem::path& resource_dir,
                                              StartupSteps& steps, const ProbeTiming& timing,
                                              const BringUpPlan& plan) {
  // The backend may have been removed or replaced since an earlier start.
  auto executable = steps.locate(resource_dir);
  if (!executable) return fail(std::string(messages::backend_not_found));
  plan.located(*executable);
  const std::uint16_t port = plan.choose_port();
  logs::log_event("port " + std::to_string(port));
  auto launched = launch_registered(app, *executable, port, steps);
  if (!launched) return std::unexpected(launched.error());
  if (*launched == Launch::run_ending) return std::nullopt;
  plan.launched(port);
  if (auto ready = probe_registered(app, port, steps, timing); !ready)
    return std::unexpected(ready.error());
  return port;
}

}  // namespace corvel
