#pragma once
// The application: the window table, the state registry, plug-ins and hooks,
// and the run of the wx event loop.

#include <map>
#include <memory>
#include <mutex>

#include <wx/iconbndl.h>

#include "shell/shell.h"

namespace corvel::shell::wx {

class WxWindow;

class WxApp : public App, public std::enable_shared_from_this<WxApp> {
 public:
  WxApp(Builder builder, Config config);

  StateRegistry& state() override { return state_; }
  Result<std::filesystem::path> resource_dir() override;
  WindowHandle get_window(std::string_view label) override;
  Result<WindowHandle> create_window(WindowSettings settings) override;
  Result<> exit(int status) override;
  [[noreturn]] void exit_process(int status) override;

  // Loop-thread side.
  Result<> setup_plugins();
  Result<> start();
  int run_loop(RunEventHook on_run_event);
  void window_event(const std::shared_ptr<WxWindow>& window, const WindowEvent& event);
  void forget_window(const std::string& label);
  const wxIconBundle& icons() const { return icons_; }

 private:
  Result<WindowHandle> open_window(WindowSettings settings);
  void run_event(RunEvent event);

  Builder builder_;
  Config config_;
  StateRegistry state_;
  wxIconBundle icons_;
  RunEventHook on_run_event_;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WxWindow>, std::less<>> windows_;
  int exit_status_ = 0;  // loop thread only
  bool ended_ = false;   // loop thread only: no hooks after the exit event
};

}  // namespace corvel::shell::wx
