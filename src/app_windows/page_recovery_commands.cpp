#include "app_windows/page_recovery_commands.h"

#include <mutex>
#include <string>

#include "app_windows/main_window.h"
#include "app_windows/page_recovery.h"
#include "app_windows/stop_page_actions.h"

namespace corvel {
namespace {

using nlohmann::json;

Result<> page_stopped(const shell::CallContext& context) {
  if (!context.app) return fail("the window shell has ended");
  auto recovery = context.app->state().try_get<PageRecovery>();
  if (!recovery) return fail("no page has stopped");
  std::lock_guard hold(recovery->lock);
  if (!recovery->stopped) return fail("the page has not stopped");
  return {};
}

Result<json> reload_page(const shell::CallContext& context, const json&) {
  if (!context.app) return fail("the window shell has ended");
  if (auto reloaded = reload_stopped_page(context.app); !reloaded)
    return std::unexpected(reloaded.error());
  return json(nullptr);
}

Result<json> open_log_folder(const shell::CallContext& context, const json&) {
  if (auto stopped = page_stopped(context); !stopped) return std::unexpected(stopped.error());
  if (auto opened = open_run_log_folder(); !opened) return std::unexpected(opened.error());
  return json(nullptr);
}

Result<json> quit(const shell::CallContext& context, const json&) {
  if (auto stopped = page_stopped(context); !stopped) return std::unexpected(stopped.error());
  if (auto closed = close_main_window(context); !closed) return std::unexpected(closed.error());
  return json(nullptr);
}

class PageRecoveryPlugin : public shell::Plugin {
 public:
  std::vector<shell::NamedCommand> commands() override {
    return {{std::string(page_reload_command), reload_page},
            {std::string(page_open_log_folder_command), open_log_folder},
            {std::string(page_quit_command), quit}};
  }
};

}  // namespace

std::unique_ptr<shell::Plugin> page_recovery_plugin() {
  return std::make_unique<PageRecoveryPlugin>();
}

}  // namespace corvel
