#include "window_events.h"

#include <variant>

#include "app_windows/loading_window.h"
#include "app_windows/main_window.h"
#include "app_windows/startup_error.h"
#include "app_windows/text_scale.h"
#include "backend/stop.h"

namespace corvel {
namespace {

void reapply_text_scale(const shell::AppHandle& app) {
  // The setting may have changed while the user was in another program.
  if (auto main = app->get_window(main_label)) apply_system_text_scale(main);
}

}  // namespace

void on_window_event(const shell::WindowHandle& window, const shell::WindowEvent& event) {
  // Without its web view the loading window cannot say anything; the main
  // window's creation reports its own (the start-up worker waits for it).
  // A main window whose view could not be made again after its browser
  // ended would stay blank for good: the run ends, as the shell failing.
  if (auto* failure = std::get_if<shell::WebViewFailed>(&event);
      failure && (window->label() == splash_label || failure->replacing))
    if (auto app = window->app()) return end_with_window_shell_failure(app, failure->reason);
  if (window->label() != main_label) return;
  auto app = window->app();
  if (!app) return;
  if (std::holds_alternative<shell::Destroyed>(event)) {
    stop_backend(app);
    return;
  }
  if (auto* focus = std::get_if<shell::FocusChanged>(&event); focus && focus->gained)
    reapply_text_scale(app);
}

}  // namespace corvel
