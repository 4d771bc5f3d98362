#include "backend/recovery_commands.h"

#include <string>

#include "app_windows/stop_page_actions.h"
#include "backend/backend_state.h"
#include "backend/restart.h"
#include "backend/stopped_state.h"

namespace corvel {
namespace {

using nlohmann::json;

// The record, once the backend has stopped and the page is up: the phases
// in which the buttons mean something.
// The record, once the main window shows the backend.
Result<std::shared_ptr<BackendState>> supervised_backend(const shell::CallContext& context) {
  if (!context.app) return fail("the window shell has ended");
  auto backend = context.app->state().try_get<BackendState>();
  if (!backend) return fail("the backend is not supervised");
  std::lock_guard hold(backend->lock);
  if (!supervised(backend->phase)) return fail("the backend is not supervised");
  return backend;
}

Result<std::shared_ptr<BackendState>> stopped_backend(const shell::CallContext& context) {
  auto backend = supervised_backend(context);
  if (!backend) return backend;
  std::lock_guard hold((*backend)->lock);
  if ((*backend)->phase == BackendPhase::running) return fail("the backend is running");
  return backend;
}

Result<json> state(const shell::CallContext& context, const json&) {
  auto backend = supervised_backend(context);
  if (!backend) return std::unexpected(backend.error());
  return recovery_state(**backend);
}

Result<json> restart(const shell::CallContext& context, const json&) {
  if (!context.app) return fail("the window shell has ended");
  return request_restart(context.app);
}

Result<json> open_log_folder(const shell::CallContext& context, const json&) {
  if (auto stopped = stopped_backend(context); !stopped) return std::unexpected(stopped.error());
  if (auto opened = open_run_log_folder(); !opened) return std::unexpected(opened.error());
  return json(nullptr);
}

// The ordinary close: the window goes, the run ends with status 0.
Result<json> quit(const shell::CallContext& context, const json&) {
  if (auto stopped = stopped_backend(context); !stopped) return std::unexpected(stopped.error());
  if (auto closed = close_main_window(context); !closed) return std::unexpected(closed.error());
  return json(nullptr);
}

class RecoveryPlugin : public shell::Plugin {
 public:
  std::vector<shell::NamedCommand> commands() override {
    return {{std::string(backend_state_command), state},
            {std::string(backend_restart_command), restart},
            {std::string(open_log_folder_command), open_log_folder},
            {std::string(backend_quit_command), quit}};
  }
};

}  // namespace

std::unique_ptr<shell::Plugin> recovery_plugin() {
  return std::make_unique<RecoveryPlugin>();
}

}  // namespace corvel
