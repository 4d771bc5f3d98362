#include "controller.h"

#include <algorithm>
#include <cstdio>

#include "config.h"
#include "environment.h"
#include "event_queue.h"
#include "out_params.h"
#include "page_colour.h"
#include "text.h"
#include "web_view.h"

namespace corvel::webview2_double {
namespace {

Json rect_json(const RECT& r) {
  return {{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
}

// {"colour": "#rrggbb", "alpha": 255}
Json colour_json(const COREWEBVIEW2_COLOR& c) {
  char rgb[8];
  std::snprintf(rgb, sizeof rgb, "#%02x%02x%02x", c.R, c.G, c.B);
  return {{"colour", rgb}, {"alpha", c.A}};
}

// The browser's own range of zoom; a factor outside it is taken as its end.
double clamped_zoom(double zoom) {
  return std::clamp(zoom, 0.25, 5.0);
}

}  // namespace

Controller* Controller::make(Environment* environment, HWND parent, COREWEBVIEW2_COLOR background) {
  // A controller and its web view share their number, so that their lines
  // in the log go together.
  static int last_id = 0;
  return new Controller(++last_id, environment, parent, background);
}

Controller::Controller(int id, Environment* environment, HWND parent, COREWEBVIEW2_COLOR background)
    : ComObject("controller", {IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2,
                               IID_ICoreWebView2Controller3}),
      gate_({"controller", id}),
      view_(Ref<WebView>::adopt(WebView::make(id, environment))),
      window_(parent),
      parent_(parent),
      background_(background) {
  // The browser draws at the scale of the monitor the window is on.
  if (UINT dpi = GetDpiForWindow(parent)) rasterization_scale_ = dpi / 96.0;
  // Nothing drawn yet: the window shows the view's first background.
  window_.paint(page_colour(L"", false, background_));
  repaint();
  view_->on_document_changed([this] { repaint(); });
  view_->on_browser_gone([this] {
    log_event(who(), "browser_gone");
    close_view(false);
  });
  window_.on_painting([this] { painted(); });
  view_->on_monitor_scale([this](double scale) { monitor_scale_changed(scale); });
  view_->on_preview([this] {
    return Shown{window_.colour(), bounds_.right - bounds_.left, bounds_.bottom - bounds_.top,
                 frame_held_};
  });
  // WebView2 closes a controller whose parent window is destroyed.
  window_.on_destroyed_with_parent([this] {
    window_.forget();
    log_event(who(), "parent_destroyed");
    close_view(false);
  });
  log_event(who(), "made",
            {{"environment", environment->who().id},
             {"view", id},
             {"window", handle_text(window_.handle())}});
}

Controller::~Controller() {
  close_view(false);
}

void Controller::repaint() {
  if (!window_.visible()) {
    if (!frame_held_) log_event(who(), "frame_held", {{"uri", utf8(view_->source())}});
    frame_held_ = true;
    return;
  }
  frame_held_ = false;
  window_.paint(page_colour(view_->source(), view_->has_document(), background_));
}

void Controller::painted() {
  if (!frame_held_ || gate_.closed()) return;
  // The window is on the screen now, showing what the view drew before:
  // the user sees a page that is not the one loaded, unless the window
  // itself is not seen yet (fully transparent).
  HWND top = GetAncestor(window_.handle(), GA_ROOT);
  BYTE alpha = 255;
  DWORD flags = 0;
  const bool transparent = (GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_LAYERED) &&
                           GetLayeredWindowAttributes(top, nullptr, &alpha, &flags) &&
                           (flags & LWA_ALPHA) && alpha == 0;
  if (!transparent) log_event(who(), "undrawn_frame_shown", {{"uri", utf8(view_->source())}});
  frame_held_ = false;
  EventQueue::here().after(config().delays.render, [self = Ref<Controller>(this)] {
    if (self->gate_.closed()) return;
    log_event(self->who(), "frame_drawn", {{"uri", utf8(self->view_->source())}});
    self->repaint();
  });
}

void Controller::close_view(bool by_call) {
  window_.on_painting(nullptr);
  if (!gate_.closed())
    log_event(who(), "handlers_released",
              {{"count", ZoomFactorChanged_.clear() + MoveFocusRequested_.clear() +
                             GotFocus_.clear() + LostFocus_.clear() +
                             AcceleratorKeyPressed_.clear() + RasterizationScaleChanged_.clear()}});
  gate_.close(by_call);
  view_->on_document_changed(nullptr);
  view_->on_browser_gone(nullptr);
  view_->on_preview(nullptr);
  view_->close(by_call);
  window_.destroy();
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
  if (!gate_.admit("get_IsVisible", {{"value", visible_}})) return CallGate::refused;
  return out_value(visible_, visible);
}

HRESULT Controller::put_IsVisible(BOOL visible) {
  if (!gate_.admit("put_IsVisible", {{"value", visible != FALSE}})) return CallGate::refused;
  visible_ = visible != FALSE;
  window_.show(visible_);
  if (visible_) repaint();
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  if (!gate_.admit("get_Bounds", {{"value", rect_json(bounds_)}})) return CallGate::refused;
  return out_value(bounds_, bounds);
}

HRESULT Controller::put_Bounds(RECT bounds) {
  if (!gate_.admit("put_Bounds", {{"value", rect_json(bounds)}})) return CallGate::refused;
  bounds_ = bounds;
  window_.place(bounds_);
  return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* zoom) {
  if (!gate_.admit("get_ZoomFactor", {{"zoom", zoom_}})) return CallGate::refused;
  return out_value(zoom_, zoom);
}

HRESULT Controller::put_ZoomFactor(double zoom) {
  if (!gate_.admit("put_ZoomFactor", {{"zoom", zoom}})) return CallGate::refused;
  if (zoom <= 0) return E_INVALIDARG;
  zoom = clamped_zoom(zoom);
  bool changed = zoom != zoom_;
  zoom_ = zoom;
  if (changed) raise_zoom_changed();
  return S_OK;
}

HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
  if (!gate_.admit("SetBoundsAndZoomFactor", {{"bounds", rect_json(bounds)}, {"zoom", zoom}}))
    return CallGate::refused;
  if (zoom <= 0) return E_INVALIDARG;
  zoom = clamped_zoom(zoom);
  bounds_ = bounds;
  window_.place(bounds_);
  bool changed = zoom != zoom_;
  zoom_ = zoom;
  if (changed) raise_zoom_changed();
  return S_OK;
}

// WebView2 tells of a zoom change later, on the loop, like any other event.
void Controller::raise_zoom_changed() {
  EventQueue::here().after(config().delays.event, [self = Ref<Controller>(this)] {
    if (self->gate_.closed()) return;
    log_event(self->who(), "ZoomFactorChanged",
              {{"zoom", self->zoom_}, {"handlers", self->ZoomFactorChanged_.size()}});
    for (auto& handler : self->ZoomFactorChanged_.snapshot()) handler->Invoke(self.get(), nullptr);
  });
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (!gate_.admit("MoveFocus", {{"reason", static_cast<int>(reason)}})) return CallGate::refused;
  window_.focus();
  return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  if (!gate_.admit("get_ParentWindow", {{"value", handle_text(parent_)}})) return CallGate::refused;
  return out_value(parent_, parent);
}

HRESULT Controller::put_ParentWindow(HWND parent) {
  if (!gate_.admit("put_ParentWindow", {{"value", handle_text(parent)}})) return CallGate::refused;
  if (!IsWindow(parent)) return E_INVALIDARG;
  parent_ = parent;
  window_.move_to(parent);
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  if (!gate_.admit("NotifyParentWindowPositionChanged")) return CallGate::refused;
  return S_OK;
}

HRESULT Controller::Close() {
  if (!gate_.admit("Close")) return CallGate::refused;
  close_view(true);
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** view) {
  if (!gate_.admit("get_CoreWebView2")) return CallGate::refused;
  if (!view) return E_POINTER;
  *view = view_.copy_out();
  return S_OK;
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) {
  if (!gate_.admit("get_DefaultBackgroundColor", colour_json(background_)))
    return CallGate::refused;
  return out_value(background_, colour);
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) {
  if (!gate_.admit("put_DefaultBackgroundColor", colour_json(colour))) return CallGate::refused;
  // WebView2 takes only opaque colours and full transparency.
  if (colour.A != 0 && colour.A != 255) return E_INVALIDARG;
  background_ = colour;
  repaint();
  return S_OK;
}

HRESULT Controller::get_RasterizationScale(double* scale) {
  if (!gate_.admit("get_RasterizationScale", {{"value", rasterization_scale_}}))
    return CallGate::refused;
  return out_value(rasterization_scale_, scale);
}

HRESULT Controller::put_RasterizationScale(double scale) {
  if (!gate_.admit("put_RasterizationScale", {{"value", scale}})) return CallGate::refused;
  if (scale <= 0) return E_INVALIDARG;
  rescale(scale);
  return S_OK;
}

void Controller::rescale(double scale) {
  if (scale == rasterization_scale_) return;
  rasterization_scale_ = scale;
  EventQueue::here().after(config().delays.event, [self = Ref<Controller>(this)] {
    if (self->gate_.closed()) return;
    log_event(self->who(), "RasterizationScaleChanged",
              {{"scale", self->rasterization_scale_},
               {"handlers", self->RasterizationScaleChanged_.size()}});
    for (auto& handler : self->RasterizationScaleChanged_.snapshot())
      handler->Invoke(self.get(), nullptr);
  });
}

// The browser follows the monitor's scale only while the host lets it
// detect changes; a host that said no sets the scale itself.
void Controller::monitor_scale_changed(double scale) {
  if (gate_.closed()) return;
  log_event(who(), "monitor_scale", {{"scale", scale}, {"followed", detect_monitor_scale_}});
  if (detect_monitor_scale_ && scale > 0) rescale(scale);
}

HRESULT Controller::get_ShouldDetectMonitorScaleChanges(BOOL* value) {
  if (!gate_.admit("get_ShouldDetectMonitorScaleChanges", {{"value", detect_monitor_scale_}}))
    return CallGate::refused;
  return out_value(detect_monitor_scale_, value);
}

HRESULT Controller::put_ShouldDetectMonitorScaleChanges(BOOL value) {
  if (!gate_.admit("put_ShouldDetectMonitorScaleChanges", {{"value", value != FALSE}}))
    return CallGate::refused;
  detect_monitor_scale_ = value != FALSE;
  return S_OK;
}

HRESULT Controller::get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* mode) {
  if (!gate_.admit("get_BoundsMode", {{"value", static_cast<int>(bounds_mode_)}}))
    return CallGate::refused;
  return out_value(bounds_mode_, mode);
}

HRESULT Controller::put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) {
  if (!gate_.admit("put_BoundsMode", {{"value", static_cast<int>(mode)}})) return CallGate::refused;
  bounds_mode_ = mode;
  return S_OK;
}

}  // namespace corvel::webview2_double
