#pragma once
// What a window needs of the application that holds it: its configuration,
// the icons and the standby view it shares among windows, the command
// bridge, and an ear for the window's events and its end. The application
// implements it; a window sees no more of it than this.

#include <memory>
#include <string>

#include <wx/iconbndl.h>
#include <nlohmann/json.hpp>

#include "result.h"
#include "shell/shell.h"

namespace corvel::shell::wx {

class StandbyView;
class WxWindow;

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The application as the program's code knows it.
  virtual AppHandle handle() = 0;
  virtual const Config& config() const = 0;
  virtual const wxIconBundle& icons() const = 0;
  // The web view made in advance for the next window; loop thread only.
  virtual StandbyView& standby_view() = 0;
  // A call that came through a web view's bridge; on the loop thread.
  virtual Result<nlohmann::json> handle_call(const Caller& caller, const Call& call) = 0;
  virtual void window_event(const std::shared_ptr<WxWindow>& window, const WindowEvent& event) = 0;
  virtual void forget_window(const std::string& label) = 0;
};

}  // namespace corvel::shell::wx
