#include "app_windows/page_recovery.h"

#include <utility>

#include "app_windows/main_window.h"
#include "diagnostics.h"

namespace corvel {
namespace {

bool is_stopped_page(std::string_view address) {
  return address.ends_with(page_stopped_page);
}

std::shared_ptr<PageRecovery> registered_recovery(shell::App& app) {
  if (auto recovery = app.state().try_get<PageRecovery>()) return recovery;
  app.state().manage(std::make_shared<PageRecovery>());
  return app.state().try_get<PageRecovery>();
}

bool renderer_ended(shell::EngineFailure failure) {
  return failure == shell::EngineFailure::renderer_crashed ||
         failure == shell::EngineFailure::renderer_out_of_memory ||
         failure == shell::EngineFailure::frame_renderer_exited;
}

// The line names the kind and what the window does about it.
void report(shell::EngineFailure failure, PageAction action) {
  std::string line = "web engine failure in the main window: ";
  line += shell::engine_failure_name(failure);
  if (action == PageAction::reload) line += "; the page is loaded again";
  if (action == PageAction::show_stopped_page) line += "; the page is given up";
  diagnostic(line);
}

void reload(shell::Window& window) {
  auto shown = window.url();
  if (!shown || shown->empty()) return;
  (void)window.navigate(shell::ExternalUrl{*shown});
}

void show_stopped(shell::Window& window, PageRecovery& recovery) {
  auto shown = window.url();
  {
    std::lock_guard hold(recovery.lock);
    // A crash of the stopped page itself keeps what the user would go back to.
    if (shown && !shown->empty() && !is_stopped_page(*shown)) recovery.shown_when_stopped = *shown;
    recovery.stopped = true;
  }
  (void)window.navigate(shell::AppUrl{std::string(page_stopped_page)});
}

}  // namespace

void recover_page(const shell::WindowHandle& window, shell::EngineFailure failure) {
  auto app = window->app();
  if (!app) return;
  if (auto recovery = registered_recovery(*app)) recover_page_with(window, failure, *recovery);
}

void recover_page_with(const shell::WindowHandle& window, shell::EngineFailure failure,
                       PageRecovery& recovery) {
  PageDecision decision;
  {
    std::lock_guard hold(recovery.lock);
    decision = recovery.policy.on_failure(failure);
  }
  if (decision.report) report(failure, decision.action);
  // A new view after the browser's end is on its address already.
  if (decision.action == PageAction::reload && failure != shell::EngineFailure::browser_exited)
    reload(*window);
  if (decision.action == PageAction::show_stopped_page) show_stopped(*window, recovery);
}

void recover_loading_page(const shell::WindowHandle& window, shell::EngineFailure failure) {
  if (failure == shell::EngineFailure::renderer_unresponsive) return;  // it runs no script
  const bool reloads = renderer_ended(failure) || failure == shell::EngineFailure::browser_exited;
  diagnostic("web engine failure in the loading window: " +
             std::string(shell::engine_failure_name(failure)) +
             (reloads ? "; the page is loaded again" : ""));
  // A new view after the browser's end is on its address already.
  if (renderer_ended(failure)) reload(*window);
}

Result<> reload_stopped_page(const shell::AppHandle& app) {
  auto recovery = app->state().try_get<PageRecovery>();
  if (!recovery) return fail("no page has stopped");
  auto main = app->get_window(main_label);
  if (!main) return fail("no window is labelled main");
  std::string address;
  {
    std::lock_guard hold(recovery->lock);
    if (!recovery->stopped) return fail("the page has not stopped");
    recovery->stopped = false;
    address = recovery->shown_when_stopped;
  }
  if (address.empty()) return fail("the stopped page showed no address");
  return main->navigate(shell::ExternalUrl{address});
}

}  // namespace corvel
