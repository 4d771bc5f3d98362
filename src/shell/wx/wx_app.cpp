/*
 * Runs the application from plug-in setup to exit code, and keeps the table of open windows. The
 * order is setup_plugins(), start(), then run_loop(): start() opens the dispatcher, releases work
 * queued until then and creates the configured windows, and run_loop() turns the loop and sends
 * the exit events. Windows report back through window_event() and forget_window(), and their page
 * calls go to the command bridge. The window table and the early work have a mutex each, while
 * hooks, exit status and the ended flag belong to the loop thread.
 */
#include "shell/wx/wx_app.h"

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/folders.h"
#include "shell/builtin_commands.h"
#include "shell/wx/asset_scheme.h"
#include "shell/wx/diagnostics.h"
#include "shell/wx/dispatch.h"
#include "shell/wx/proxy_settings.h"
#include "shell/wx/termination_signals.h"
#include "shell/wx/window_icons.h"
#include "shell/wx/wx_window.h"

namespace corvel::shell::wx {

// Members initialise in declaration order, so bridge_ reads the grants from config_ after the
// move; a null grants pointer selects the default-constructed no_grants_.
WxApp::WxApp(Builder builder, Config config)
    : builder_(std::move(builder)),
      config_(std::move(config)),
      bridge_(config_.grants ? *config_.grants : no_grants_),
      standby_(std::make_shared<StandbyView>([](std::string line) { diagnostic(line); })) {
  AppFacts facts{config_.product_name, config_.version, config_.identifier,
                 wxVERSION_NUM_DOT_STRING};
  for (auto& command : builtin_commands(std::move(facts)))
    bridge_.add(std::move(command.name), std::move(command.handler));
  for (auto& plugin : builder_.plugins)
    for (auto& command : plugin->commands())
      bridge_.add(std::move(command.name), std::move(command.handler));
}

Result<nlohmann::json> WxApp::handle_call(const Caller& caller, const Call& call) {
  return bridge_.handle({caller, shared_from_this()}, call);
}

std::vector<std::string> WxApp::window_labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

Result<std::filesystem::path> WxApp::resource_dir() {
  return platform::executable_dir();
}

// Null when no window has the label. The handle shares ownership, so it stays valid after
// forget_window() erases the entry.
WindowHandle WxApp::get_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Off the loop the caller waits until the window's web view is made: a
// window whose view cannot be made is no window, and goes. On the loop that
// wait would hold up the making itself, so there a view that fails later is
// reported as the window's WebViewFailed event.
Result<WindowHandle> WxApp::create_window(WindowSettings settings) {
  if (Dispatcher::instance().on_loop_thread()) return open_window(std::move(settings), nullptr);
  auto self = shared_from_this();
  // Shared with the callback, because the view may settle after the query has returned. WxWindow
  // clears its callback before calling it, so the promise is set at most once; a window destroyed
  // early settles it with a failure.
  auto settled = std::make_shared<std::promise<Result<>>>();
  auto made = settled->get_future();
  auto window = Dispatcher::instance().query<WindowHandle>(
      [self, settings = std::move(settings), settled]() mutable {
        return self->open_window(std::move(settings), [settled](Result<> outcome) {
          settled->set_value(std::move(outcome));
        });
      });
  // Must come before made.get(): a duplicate label, for one, fails before any window holds the
  // callback, and the wait would never end.
  if (!window) return window;
  if (auto outcome = made.get(); !outcome) {
    diagnostic("the web view of window " + (*window)->label() +
               " could not be made: " + outcome.error().message);
    (void)(*window)->close();
    return std::unexpected(outcome.error());
  }
  return window;
}

// Runs on the loop thread only, so no other thread can take the label between the check and the
// insertion, which lock separately.
Result<WindowHandle> WxApp::open_window(WindowSettings settings, WxWindow::Settled settled) {
  if (get_window(settings.label)) return fail("a window labelled " + settings.label + " exists");
  auto window = std::make_shared<WxWindow>(shared_from_this(), std::move(settings));
  if (auto created = window->create(std::move(settled)); !created)
    return std::unexpected(created.error());
  {
    std::lock_guard lock(windows_mutex_);
    windows_[window->label()] = window;
  }
  // The mutex is free again here, so a plug-in may call get_window() or window_labels(), which
  // lock it themselves.
  for (auto& plugin : builder_.plugins) plugin->on_window_created(window);
  return window;
}

// On the loop thread the work has run when this returns, ahead of anything queued. False means the
// dispatcher refused it.
bool WxApp::run_on_loop(std::function<void()> work) {
  if (std::this_thread::get_id() == loop_thread_) {
    work();
    return true;
  }
  std::lock_guard lock(early_work_mutex_);
  if (!loop_open_) {
    early_work_.push_back(std::move(work));
    return true;
  }
  return Dispatcher::instance().post(std::move(work));
}

Result<> WxApp::exit(int status) {
  auto self = shared_from_this();
  bool posted = Dispatcher::instance().post([self, status] {
    self->exit_status_ = status;
    wxTheApp->ExitMainLoop();
  });
  if (!posted) return fail("the window shell has ended");
  return {};
}

// Sends the exit events itself; when run_loop() sends them again after the loop, ended_ makes that
// a no-op.
void WxApp::end_run_now(int status) {
  exit_status_ = status;
  run_event(RunEvent::exit_requested);
  run_event(RunEvent::exit);
  wxTheApp->ExitMainLoop();
}

void WxApp::exit_process(int status) {
  if (Dispatcher::instance().on_loop_thread()) run_event(RunEvent::exit);
  // _Exit neither flushes stdio nor runs destructors, so buffered output would be lost without
  // this.
  std::fflush(nullptr);
  std::_Exit(status);
}

// Cannot move into the constructor: shared_from_this() needs an owning shared_ptr first. The first
// failure leaves later plug-ins without setup.
Result<> WxApp::setup_plugins() {
  auto self = shared_from_this();
  for (auto& plugin : builder_.plugins)
    if (auto done = plugin->setup(self); !done) return done;
  return {};
}

Result<> WxApp::start() {
  Dispatcher::instance().open();
  {
    // Run by the loop once it turns, when the configured windows exist.
    std::lock_guard lock(early_work_mutex_);
    // Flag and queue change under one lock, which run_on_loop() holds while posting too. If A and
    // B were queued early and another thread brings C now, C waits for the lock and is posted
    // after both.
    loop_open_ = true;
    for (auto& work : std::exchange(early_work_, {})) Dispatcher::instance().post(std::move(work));
  }
  auto self = shared_from_this();
  end_run_on_termination_signals([self] { self->end_run_now(0); });
  // Precedes the windows, since create() reads icons_ while building each frame.
  icons_ = window_icons(config_.icons);
  apply_proxy_settings();
  if (config_.assets) register_asset_scheme(*config_.assets);
  for (auto& settings : config_.windows)
    if (auto window = open_window(settings, nullptr); !window)
      return std::unexpected(window.error());
  if (config_.standby_web_view) standby_->want();
  if (builder_.setup)
    if (auto done = builder_.setup(shared_from_this()); !done) return done;
  return {};
}

int WxApp::run_loop(RunEventHook on_run_event) {
  on_run_event_ = std::move(on_run_event);
  wxTheApp->OnRun();
  standby_->release_timer();
  run_event(RunEvent::exit_requested);
  run_event(RunEvent::exit);
  // Closed after the exit hooks, so they still run with the dispatcher open.
  Dispatcher::instance().close();
  return exit_status_;
}

void WxApp::window_event(const std::shared_ptr<WxWindow>& window, const WindowEvent& event) {
  if (ended_) return;
  for (auto& plugin : builder_.plugins) plugin->on_window_event(window, event);
  if (builder_.on_window_event) builder_.on_window_event(window, event);
}

// Called after the window's Destroyed event, so hooks for that event still find it in the table.
void WxApp::forget_window(const std::string& label) {
  bool none_left = false;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
    none_left = windows_.empty();
  }
  // A hidden frame would keep the loop running with no window left.
  if (none_left) standby_->drop();
}

void WxApp::run_event(RunEvent event) {
  if (ended_) return;
  if (event == RunEvent::exit) {
    // Set before the hooks run: one that calls end_run_now() or exit_process() does not start a
    // second round.
    ended_ = true;
    standby_->end();
  }
  auto self = shared_from_this();
  for (auto& plugin : builder_.plugins) plugin->on_run_event(self, event);
  if (on_run_event_) on_run_event_(self, event);
}

// The result of run_on_loop() is dropped, so a refused request is silently lost.
void WxApp::warm_standby_web_view(std::string url) {
  auto self = shared_from_this();
  run_on_loop([self, url = std::move(url)] { self->standby_->warm(url); });
}

}  // namespace corvel::shell::wx
