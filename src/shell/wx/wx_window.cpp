#include "shell/wx/wx_window.h"

#include <algorithm>
#include <utility>

#include <wx/display.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "shell/wx/asset_scheme.h"
#include "shell/wx/command_transport.h"
#include "shell/wx/context_menu.h"
#include "shell/wx/dispatch.h"
#include "shell/wx/engine_failures.h"
#include "shell/wx/native_frame.h"
#include "shell/wx/navigation_policy.h"
#include "shell/wx/page_requests.h"
#include "shell/wx/standby_view.h"
#include "shell/wx/web_view_factory.h"
#include "shell/wx/window_host.h"

namespace corvel::shell::wx {
namespace {

constexpr const char* gone = "the window is gone";

// A window without decorations keeps the abilities to be minimised,
// maximised and closed: only the frame and its buttons are gone.
long frame_style(const WindowSettings& s) {
  long style = wxDEFAULT_FRAME_STYLE;
  if (!s.decorated) style = wxBORDER_NONE | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX;
  if (!s.resizable) style &= ~wxRESIZE_BORDER;
  if (s.always_on_top) style |= wxSTAY_ON_TOP;
  return style;
}

wxString address_of(const WebviewUrl& url) {
  if (auto* app_url = std::get_if<AppUrl>(&url))
    return wxString::FromUTF8(asset_url(app_url->path));
  return wxString::FromUTF8(std::get<ExternalUrl>(url).url);
}

}  // namespace

WxWindow::WxWindow(std::shared_ptr<WindowHost> app, WindowSettings settings)
    : app_(std::move(app)), settings_(std::move(settings)) {}

AppHandle WxWindow::app() const {
  auto host = app_.lock();
  return host ? host->handle() : nullptr;
}

Result<> WxWindow::create(Settled settled) {
  settled_ = std::move(settled);
  last_address_ = address_of(settings_.url);
  auto app = app_.lock();
  if (!app) return fail("the window shell has ended");
  position_known_ = positions_known();
  frame_ = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(settings_.title), wxDefaultPosition,
                       wxDefaultSize, frame_style(settings_));
  if (app->icons().IsOk()) frame_->SetIcons(app->icons());
  first_paint_.emplace(app->config(), settings_);
  if (!settings_.decorated) add_frame_shadow(*frame_);
  auto [w, h] = settings_.inner_size;
  frame_->SetClientSize(frame_->FromDIP(wxSize(static_cast<int>(w), static_cast<int>(h))));
  if (auto min = settings_.min_inner_size)
    frame_->SetMinClientSize(
        frame_->FromDIP(wxSize(static_cast<int>(min->width), static_cast<int>(min->height))));
  if (settings_.centred) {
    frame_->Centre();
    centre_when_shown_ = !settings_.visible;
  }
  first_paint_->before_shown(*frame_);
  // Where the window system can, a window to be shown appears before its web
  // view is made (which takes WebKit a few hundred milliseconds), showing its
  // page's colour or picture meanwhile.
  if (settings_.visible) FirstPaint::show_before_view(*frame_);
  view_ = app->standby_view().take(frame_);
  const bool from_standby = view_ != nullptr;
  if (!view_) {
    std::weak_ptr<WxWindow> weak_self = weak_from_this();
    view_ = new_web_view(frame_, address_of(settings_.url), settings_,
                         {.made =
                              [weak_self] {
                                if (auto self = weak_self.lock()) self->view_settled({});
                              },
                          .failed =
                              [weak_self](std::string reason) {
                                if (auto self = weak_self.lock())
                                  self->view_settled(fail(std::move(reason)));
                              }});
  }
  if (!view_) {
    frame_->Destroy();
    frame_ = nullptr;
    return fail("the system web view is not available");
  }
  attach_view(app);
  if (from_standby) {
    open_in_standby_web_view(*view_, address_of(settings_.url), settings_);
    view_settled({});  // it was made before this window
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view_, 1, wxEXPAND);
  frame_->SetSizer(sizer);
  frame_->Layout();
  first_paint_->view_made(*view_);
  bind_events();
  if (settings_.visible) {
    frame_->Show();
    if (settings_.focused) frame_->Raise();
  }
  return {};
}

// What every web view of the window gets, its first and a renewed one.
void WxWindow::attach_view(const std::shared_ptr<WindowHost>& app) {
  use_application_context_menu(*view_, app->config().menu_labels, settings_.on_new_window,
                               app->config().log_context_menus);
  route_page_requests(*view_, settings_);
  if (settings_.on_foreign_navigation) {
    // One policy for the window: a view made anew keeps the origin it follows.
    if (!navigation_policy_)
      navigation_policy_ = std::make_shared<NavigationPolicy>(
          asset_origin(), address_of(settings_.url).utf8_string());
    keep_to_origin(*view_, navigation_policy_, settings_.on_foreign_navigation);
  }
  std::weak_ptr<WindowHost> weak_app = app;
  attach_command_transport(
      *view_, settings_.label,
      [weak_app](const Caller& caller, const Call& call) -> Result<nlohmann::json> {
        auto app = weak_app.lock();
        if (!app) return fail("the window shell has ended");
        return app->handle_call(caller, call);
      });
  std::weak_ptr<WxWindow> weak_self = weak_from_this();
  watch_engine_failures(*view_, [weak_self](EngineFailure failure) {
    if (auto self = weak_self.lock()) self->on_engine_failure(failure);
  });
}

void WxWindow::bind_events() {
  auto self = shared_from_this();
  frame_->Bind(wxEVT_SIZE, [self](wxSizeEvent& e) {
    e.Skip();
    if (!self->frame_) return;
    wxSize s = self->frame_->GetClientSize();
    double k = self->scale();
    self->emit(Resized{{static_cast<std::uint32_t>(s.x * k), static_cast<std::uint32_t>(s.y * k)}});
  });
  moves_ = std::make_unique<SettledMoves>([this](wxPoint p) {
    double k = scale();
    emit(Moved{{static_cast<std::int32_t>(p.x * k), static_cast<std::int32_t>(p.y * k)}});
  });
  frame_->Bind(wxEVT_MOVE, [self](wxMoveEvent& e) {
    e.Skip();
    // A place the toolkit cannot know is no move.
    if (self->frame_ && self->moves_ && self->position_known_) self->moves_->moved(*self->frame_);
  });
  frame_->Bind(wxEVT_ACTIVATE, [self](wxActivateEvent& e) {
    e.Skip();
    self->emit(FocusChanged{e.GetActive()});
  });
  frame_->Bind(wxEVT_CLOSE_WINDOW, [self](wxCloseEvent& e) {
    if (self->moves_) self->moves_->flush();
    self->emit(CloseRequested{});
    e.Skip();  // the default handler destroys the frame
  });
  frame_->Bind(wxEVT_DESTROY, [self](wxWindowDestroyEvent& e) {
    e.Skip();
    if (self->frame_ && e.GetEventObject() == self->frame_) self->on_destroyed();
  });
  bind_view_events();
}

void WxWindow::bind_view_events() {
  auto self = shared_from_this();
  view_->Bind(wxEVT_WEBVIEW_NAVIGATING, [self](wxWebViewEvent& e) {
    // With the shell's own file-drop handling on, a dropped file must not
    // replace the page.
    if (self->settings_.file_drop && e.GetURL().StartsWith("file:")) {
      e.Veto();
      return;
    }
    if (self->settings_.on_page_load) self->settings_.on_page_load(self, PageLoad::started);
  });
  view_->Bind(wxEVT_WEBVIEW_LOADED, [self](wxWebViewEvent& e) {
    e.Skip();  // what holds a first frame over the view hears of it too
    self->on_loaded();
  });
}

void WxWindow::on_loaded() {
  if (!view_) return;
  // wx tells of a load after the fact: a view whose browser has ended since
  // can no longer say what it shows, and the address it had is kept for the
  // view that takes its place.
  if (wxString shown = view_->GetCurrentURL(); !shown.empty()) last_address_ = shown;
  const bool first_page = !std::exchange(page_loaded_, true);
  if (first_page) {
    if (auto zoom = std::exchange(pending_zoom_, std::nullopt)) view_->SetZoomFactor(*zoom);
    for (auto& script : std::exchange(pending_scripts_, {}))
      view_->RunScriptAsync(wxString::FromUTF8(script));
    if (auto app = app_.lock()) app->standby_view().page_loaded();
  }
  // A hidden window's first frame is this page as it is now: zoomed, and
  // with the scripts held for it run.
  first_paint_->page_loaded(*frame_, *view_, first_page,
                            [self = shared_from_this()] { self->report_load(); });
}

void WxWindow::report_load() {
  if (view_ && settings_.on_page_load)
    settings_.on_page_load(shared_from_this(), PageLoad::finished);
}

void WxWindow::view_settled(Result<> outcome) {
  if (auto settled = std::exchange(settled_, nullptr)) return settled(std::move(outcome));
  // Nobody waits for this window: whoever watches its events hears of it.
  if (!outcome) emit(WebViewFailed{outcome.error().message});
}

void WxWindow::on_destroyed() {
  if (auto settled = std::exchange(settled_, nullptr)) settled(fail("the window is gone"));
  moves_.reset();
  emit(Destroyed{});
  frame_ = nullptr;
  view_ = nullptr;
  if (auto app = app_.lock()) app->forget_window(settings_.label);
}

void WxWindow::emit(const WindowEvent& event) {
  if (auto app = app_.lock()) app->window_event(shared_from_this(), event);
}

double WxWindow::scale() const {
  return frame_ ? frame_->GetContentScaleFactor() : 1.0;
}

bool WxWindow::maximized(wxFrame& frame) const {
  return frame.IsMaximized() || (maximize_when_shown_ && !frame.IsShown());
}

template <class T, class F>
Result<T> WxWindow::query(F read) {
  auto self = shared_from_this();
  return Dispatcher::instance().query<T>([self, read]() -> Result<T> {
    if (!self->frame_) return fail(gone);
    return read(*self->frame_);
  });
}

Result<> WxWindow::request(std::function<void(wxFrame&, wxWebView&)> change) {
  auto self = shared_from_this();
  return Dispatcher::instance().request([self, change = std::move(change)]() -> Result<> {
    if (!self->frame_) return fail(gone);
    change(*self->frame_, *self->view_);
    return {};
  });
}

Result<bool> WxWindow::is_visible() {
  return query<bool>([](wxFrame& f) { return f.IsShown(); });
}
Result<bool> WxWindow::is_maximized() {
  return query<bool>([this](wxFrame& f) { return maximized(f); });
}
Result<bool> WxWindow::is_minimized() {
  return query<bool>([](wxFrame& f) { return f.IsIconized(); });
}
Result<Position> WxWindow::outer_position() {
  return query<Position>([this](wxFrame& f) {
    wxPoint p = frame_position(f);
    return Position{static_cast<std::int32_t>(p.x * scale()),
                    static_cast<std::int32_t>(p.y * scale())};
  });
}
Result<Size> WxWindow::outer_size() {
  return query<Size>([this](wxFrame& f) {
    wxSize s = f.GetSize();
    return Size{static_cast<std::uint32_t>(s.x * scale()),
                static_cast<std::uint32_t>(s.y * scale())};
  });
}
Result<Size> WxWindow::inner_size() {
  return query<Size>([this](wxFrame& f) {
    wxSize s = f.GetClientSize();
    return Size{static_cast<std::uint32_t>(s.x * scale()),
                static_cast<std::uint32_t>(s.y * scale())};
  });
}

Result<std::vector<Monitor>> WxWindow::monitors() {
  return query<std::vector<Monitor>>([this](wxFrame&) {
    double k = scale();
    auto rect = [k](const wxRect& r) {
      return Rect{
          {static_cast<std::int32_t>(r.x * k), static_cast<std::int32_t>(r.y * k)},
          {static_cast<std::uint32_t>(r.width * k), static_cast<std::uint32_t>(r.height * k)}};
    };
    std::vector<Monitor> list;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
      wxDisplay display(i);
      list.push_back({rect(display.GetGeometry()), rect(display.GetClientArea())});
    }
    return list;
  });
}

Result<WindowInfo> WxWindow::info() {
  return query<WindowInfo>([this](wxFrame& f) {
    double k = scale();
    auto physical = [k](wxPoint p) {
      return Position{static_cast<std::int32_t>(p.x * k), static_cast<std::int32_t>(p.y * k)};
    };
    WindowInfo i;
    i.title = f.GetTitle().utf8_string();
    i.dark_theme = wxSystemSettings::GetAppearance().IsDark();
    i.scale_factor = k;
    i.inner_position = physical(f.ClientToScreen(wxPoint(0, 0)));
    i.focused = f.IsActive();
    i.fullscreen = f.IsFullScreen();
    i.enabled = f.IsEnabled();
    i.decorated = settings_.decorated;
    i.resizable = settings_.resizable;
    i.closable = f.HasFlag(wxCLOSE_BOX);
    i.maximizable = f.HasFlag(wxMAXIMIZE_BOX);
    i.minimizable = f.HasFlag(wxMINIMIZE_BOX);
    i.always_on_top = f.HasFlag(wxSTAY_ON_TOP);
    i.in_taskbar = !f.HasFlag(wxFRAME_NO_TASKBAR);
    i.cursor = physical(wxGetMousePosition());
    return i;
  });
}

Result<> WxWindow::set_outer_position(Position p) {
  return request([this, p](wxFrame& f, wxWebView&) {
    centre_when_shown_ = false;
    f.Move(static_cast<int>(p.x / scale()), static_cast<int>(p.y / scale()));
  });
}
Result<> WxWindow::set_inner_size(Size s) {
  return request([this, s](wxFrame& f, wxWebView&) {
    f.SetClientSize(static_cast<int>(s.width / scale()), static_cast<int>(s.height / scale()));
  });
}
Result<> WxWindow::maximize() {
  return request([this](wxFrame& f, wxWebView&) {
    f.Maximize();
    maximize_when_shown_ = !f.IsShown();
  });
}
Result<> WxWindow::toggle_maximize() {
  return request([this](wxFrame& f, wxWebView&) {
    const bool maximize = !maximized(f);
    f.Maximize(maximize);
    maximize_when_shown_ = maximize && !f.IsShown();
  });
}
Result<> WxWindow::unminimize() {
  return request([](wxFrame& f, wxWebView&) {
    if (f.IsIconized()) f.Iconize(false);
  });
}
Result<> WxWindow::centre() {
  return request([](wxFrame& f, wxWebView&) { f.Centre(); });
}
Result<> WxWindow::show() {
  return request([this](wxFrame& f, wxWebView& v) {
    if (std::exchange(centre_when_shown_, false)) f.Centre();
    FirstPaint::present(f, v);
  });
}
Result<> WxWindow::set_focus() {
  return request([](wxFrame& f, wxWebView& v) {
    // Raising presents the window, and presenting a hidden one shows it:
    // focus never makes a window visible.
    if (!f.IsShown()) return;
    f.Raise();
    give_view_keyboard(v);
  });
}
Result<> WxWindow::set_activation_token(std::string token) {
  return request(
      [token = std::move(token)](wxFrame& f, wxWebView&) { take_activation_token(f, token); });
}
Result<> WxWindow::close() {
  return request([](wxFrame& f, wxWebView&) { f.Close(); });
}
Result<> WxWindow::set_zoom(double factor) {
  auto self = shared_from_this();
  return request([self, factor](wxFrame& f, wxWebView& v) {
    // The page's total scale is `factor`: only what the font DPI leaves over
    // is added as zoom.
    const auto zoom = static_cast<float>(std::max(1.0, factor / font_dpi_scale()));
    // Before the first page WebView2 may not have made its controller yet,
    // and there is no page to zoom: the zoom waits for the page, as scripts do.
    if (!self->page_loaded_) {
      self->pending_zoom_ = zoom;
      return;
    }
    if (zoom == v.GetZoomFactor()) return;
    v.SetZoomFactor(zoom);
    self->first_paint_->zoom_changed(f);
  });
}
Result<> WxWindow::eval(std::string script) {
  auto self = shared_from_this();
  return request([self, script = std::move(script)](wxFrame&, wxWebView& v) {
    self->first_paint_->page_changed();
    // A script run before the first page has arrived would be lost with the
    // blank document it ran in.
    if (self->page_loaded_)
      v.RunScriptAsync(wxString::FromUTF8(script));
    else
      self->pending_scripts_.push_back(script);
  });
}

Result<std::string> WxWindow::url() {
  return query<std::string>([this](wxFrame&) -> Result<std::string> {
    if (!view_) return fail(gone);
    // A view that has no page yet (a new one after its browser ended) is on
    // its way to the one the window last showed.
    wxString shown = view_->GetCurrentURL();
    if (shown.empty() || shown == "about:blank") shown = last_address_;
    return shown.utf8_string();
  });
}
Result<> WxWindow::navigate(WebviewUrl address) {
  return request([this, url = address_of(address)](wxFrame&, wxWebView& v) {
    first_paint_->page_changed();
    if (navigation_policy_) navigation_policy_->follow(url.utf8_string());
    leave_unresponsive_page(v);
    v.LoadURL(url);
    // Keys typed in the window go to the new page, as to a page the user
    // opened; the window itself is neither raised nor activated.
    give_view_keyboard(v);
  });
}

}  // namespace corvel::shell::wx
