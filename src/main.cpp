// Entry and assembly: the window shell, its plug-ins and hooks, the run.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_windows/context_menu_labels.h"
#include "app_windows/loading_window.h"
#include "app_windows/page_recovery_commands.h"
#include "app_windows/startup_error.h"
#include "app_windows/window_state.h"
#include "backend/recovery_commands.h"
#include "backend/stop.h"
#include "diagnostics.h"
#include "embedded.h"
#include "identity.h"
#include "instance/second_launch.h"
#include "instance/single_instance.h"
#include "logs/page_lines.h"
#include "logs/run_log.h"
#include "messages.h"
#include "permissions.h"
#include "platform/app_user_model_id.h"
#include "platform/os_version.h"
#include "platform/process.h"
#include "platform/session_bus.h"
#include "shell/engine_version.h"
#include "shell/shell.h"
#include "startup.h"
#include "window_events.h"

namespace {

using namespace corvel;

shell::Config app_config() {
  shell::Config config;
  config.identifier = identity::identifier;
  config.product_name = identity::display_name;
  config.executable_name = identity::executable_name;
  config.windows.push_back(loading_window_settings());
  config.assets = &embedded_assets();
  config.icons = &embedded_icons();
  config.version = identity::version;
  config.grants = &shell_grants();
  // The benchmark's switches for measuring the start without them.
  config.standby_web_view = !std::getenv("CORVEL_BENCH_NO_STANDBY_VIEW");
  config.page_in_first_frame = !std::getenv("CORVEL_BENCH_NO_FIRST_FRAME");
  config.menu_labels = context_menu_labels();
  config.log_context_menus = std::getenv("CORVEL_TEST_LOG_CONTEXT_MENUS") != nullptr;
  config.diagnostics = {.line = diagnostic,
                        .page_line = page_diagnostic,
                        .page_address = logs::bounded_address,
                        .event = logs::log_event};
  return config;
}

// The final exit event stops the backend; a stop that came earlier (the main
// window's destruction) leaves nothing for this one to do.
void on_run_event(const shell::AppHandle& app, shell::RunEvent event) {
  if (event == shell::RunEvent::exit) stop_backend(app);
}

[[noreturn]] void end_process(int status) {
  logs::log_event("exit status " + std::to_string(status));
  // Detached workers may still be asleep; end without running static
  // destructors under their feet.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

int main() {
  // Before the toolkit and the web view set variables for themselves: the
  // backend gets the user's environment as it was.
  platform::keep_launch_environment();
  // Before any library looks for the desktop's session bus.
  const auto without_session_bus = platform::stay_off_missing_session_bus();
  logs::log_event("Corvel " + std::string(identity::version) + " on " + platform::os_description());
  if (without_session_bus) logs::log_event(*without_session_bus);
  // Before the first window, so that the taskbar groups every window with
  // the Start-menu shortcut; without it the windows only group apart.
  if (auto set = platform::set_app_user_model_id(identity::identifier); !set)
    logs::log_event("application user model ID not set: " + set.error().message);

  bool setup_hook_failed = false;
  shell::Builder builder;
  // First of all: a second launch hands over and ends here.
  builder.plugin(single_instance_plugin(std::string(identity::identifier), on_second_launch));
  // Geometry of the windows, loaded before any window exists.
  builder.plugin(window_state_plugin());
  // The buttons of the page shown when the backend stops unexpectedly.
  builder.plugin(recovery_plugin());
  // The buttons of the page shown when the main window's page stopped.
  builder.plugin(page_recovery_plugin());
  builder
      .setup_hook([&setup_hook_failed](const shell::AppHandle& app) {
        // Only the instance that runs keeps a log: a second launch has
        // handed over by now.
        logs::open_run_log();
        logs::log_event("web engine " + shell::web_engine_version());
        auto done = setup_hook(app);
        setup_hook_failed = !done;
        return done;
      })
      .window_event_hook(on_window_event);

  auto app = shell::build(std::move(builder), app_config());
  if (!app) {
    diagnostic(std::string(messages::window_shell_failed) + app.error().message);
    end_process(window_shell_failed_status);
  }
  auto status = (*app)->run(on_run_event);
  if (!status) {
    // The set-up hook's failures carry their own sentence; anything else
    // (the loading window could not be made) stopped the window shell.
    diagnostic(setup_hook_failed
                   ? status.error().message
                   : std::string(messages::window_shell_failed) + status.error().message);
    end_process(window_shell_failed_status);
  }
  end_process(*status);
}
