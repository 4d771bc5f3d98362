#pragma once
// The application: the window table, the state registry, plug-ins and hooks,
// and the run of the wx event loop.

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/iconbndl.h>

#include "shell/shell.h"
#include "shell/wx/standby_view.h"
#include "shell/wx/window_host.h"
#include "shell/wx/wx_window.h"

namespace corvel::shell::wx {

class WxApp : public App, public WindowHost, public std::enable_shared_from_this<WxApp> {
 public:
  WxApp(Builder builder, Config config);

  StateRegistry& state() override { return state_; }
  Result<std::filesystem::path> resource_dir() override;
  WindowHandle get_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  Result<WindowHandle> create_window(WindowSettings settings) override;
  bool run_on_loop(std::function<void()> work) override;
  void warm_standby_web_view(std::string url) override;
  Result<> exit(int status) override;
  [[noreturn]] void exit_process(int status) override;

  // Loop-thread side.
  Result<> setup_plugins();
  Result<> start();
  int run_loop(RunEventHook on_run_event);
  // Ends the run with `status` now: its exit event (and with it what the
  // plug-ins and the run-event hook do then) has run when this returns, and
  // the loop ends as soon as it turns again.
  void end_run_now(int status);

  // What its windows ask of it.
  AppHandle handle() override { return shared_from_this(); }
  void window_event(const std::shared_ptr<WxWindow>& window, const WindowEvent& event) override;
  void forget_window(const std::string& label) override;
  const wxIconBundle& icons() const override { return icons_; }
  const Config& config() const override { return config_; }
  StandbyView& standby_view() override { return *standby_; }
  Result<nlohmann::json> handle_call(const Caller& caller, const Call& call) override;

 private:
  Result<WindowHandle> open_window(WindowSettings settings, WxWindow::Settled settled);
  void run_event(RunEvent event);

  Builder builder_;
  Config config_;
  StateRegistry state_;
  GrantTable no_grants_;
  CommandBridge bridge_;
  wxIconBundle icons_;
  RunEventHook on_run_event_;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WxWindow>, std::less<>> windows_;
  // The thread that builds the application is the one that runs its loop.
  std::thread::id loop_thread_ = std::this_thread::get_id();
  std::mutex early_work_mutex_;
  bool loop_open_ = false;
  std::vector<std::function<void()>> early_work_;
  int exit_status_ = 0;  // loop thread only
  // Wanted from the end of start(), when the configuration asks for it.
  std::shared_ptr<StandbyView> standby_;
  bool ended_ = false;  // loop thread only: no hooks after the exit event
};

}  // namespace corvel::shell::wx
