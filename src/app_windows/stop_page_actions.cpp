#include "app_windows/stop_page_actions.h"

#include <filesystem>

#include "app_windows/main_window.h"
#include "diagnostics.h"
#include "identity.h"
#include "logs/run_log.h"
#include "platform/browser.h"
#include "platform/folders.h"

namespace corvel {
namespace {

// The run's own log folder; without one (it could not be made) the place it
// would be, which may then not exist.
Result<std::filesystem::path> log_folder() {
  auto folder = logs::run_log().folder();
  if (!folder.empty()) return folder;
  return platform::log_dir(identity::identifier);
}

}  // namespace

Result<> open_run_log_folder() {
  auto folder = log_folder();
  if (!folder) return std::unexpected(folder.error());
  if (auto opened = platform::open_folder(*folder); !opened) {
    diagnostic("the log folder could not be opened: " + opened.error().message);
    return std::unexpected(opened.error());
  }
  return {};
}

Result<> close_main_window(const shell::CallContext& context) {
  if (!context.app) return fail("the window shell has ended");
  auto main = context.app->get_window(main_label);
  if (!main) return fail("no window is labelled main");
  return main->close();
}

}  // namespace corvel
