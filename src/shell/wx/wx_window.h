#pragma once
// A top-level frame holding one web view, and the thread-safe handle through
// which the rest of the program reaches it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/webview.h>

#include "shell/navigation_policy.h"
#include "shell/shell.h"
#include "shell/wx/first_paint/first_paint.h"
#include "shell/wx/settled_moves.h"

namespace corvel::shell::wx {

class WindowHost;

class WxWindow : public Window, public std::enable_shared_from_this<WxWindow> {
 public:
  WxWindow(std::shared_ptr<WindowHost> app, WindowSettings settings);

  // Told once whether the window's web view was made; an error when it could
  // not be, or the window went first.
  using Settled = std::function<void(Result<>)>;

  // Builds the frame and its web view; on the loop thread only. Without
  // `settled`, a view that cannot be made is reported as WebViewFailed.
  Result<> create(Settled settled);

  const std::string& label() const override { return settings_.label; }
  AppHandle app() const override;

  Result<bool> is_visible() override;
  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override;
  Result<Position> outer_position() override;
  bool position_known() const override { return position_known_; }
  Result<Size> outer_size() override;
  Result<Size> inner_size() override;
  Result<std::vector<Monitor>> monitors() override;
  Result<WindowInfo> info() override;

  Result<> set_outer_position(Position position) override;
  Result<> set_inner_size(Size size) override;
  Result<> maximize() override;
  Result<> toggle_maximize() override;
  Result<> unminimize() override;
  Result<> centre() override;
  Result<> show() override;
  Result<> set_focus() override;
  Result<> set_activation_token(std::string token) override;
  Result<> close() override;

  Result<> set_zoom(double factor) override;
  Result<> eval(std::string script) override;
  Result<std::string> url() override;
  Result<> navigate(WebviewUrl address) override;

 private:
  template <class T, class F>
  Result<T> query(F read);
  Result<> request(std::function<void(wxFrame&, wxWebView&)> change);

  bool maximized(wxFrame& frame) const;
  void attach_view(const std::shared_ptr<WindowHost>& app);
  void bind_events();
  void bind_view_events();
  // The engine's failures under the page (wx_window_renewal.cpp): a browser
  // that ended costs the view, and the window gets a new one on its address.
  void on_engine_failure(EngineFailure failure);
  // `made` once the new view has been made and its page asked for.
  void renew_web_view(std::function<void()> made);
  void on_loaded();
  void report_load();
  void on_destroyed();
  void view_settled(Result<> outcome);
  void emit(const WindowEvent& event);
  double scale() const;

  std::weak_ptr<WindowHost> app_;
  WindowSettings settings_;
  // Touched on the loop thread only; null once the frame is gone.
  wxFrame* frame_ = nullptr;
  wxWebView* view_ = nullptr;
  bool page_loaded_ = false;
  bool position_known_ = true;  // see positions_known()
  // A hidden window created centred stays centred for the size it has when
  // it is first shown, unless it was placed meanwhile.
  bool centre_when_shown_ = false;
  // A hidden frame asked to maximize is maximized by the desktop only once
  // it is shown (GTK tells nothing before); until then it counts as
  // maximized, as a hidden window does on Windows.
  bool maximize_when_shown_ = false;
  // Its moves, told once the frame has settled; from bind_events() until
  // the frame goes.
  std::unique_ptr<SettledMoves> moves_;
  Settled settled_;
  std::vector<std::string> pending_scripts_;
  std::optional<float> pending_zoom_;
  // The address of the last page that loaded, for a view renewed after its
  // browser went (it can no longer say what it showed).
  wxString last_address_;
  // How the window looks until its page has drawn, and its first frame on
  // the screen; set in create().
  std::optional<FirstPaint> first_paint_;
  // Only for a window that keeps to its origin; loop thread only.
  std::shared_ptr<NavigationPolicy> navigation_policy_;
};

}  // namespace corvel::shell::wx
