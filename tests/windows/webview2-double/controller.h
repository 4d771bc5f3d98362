#pragma once
// ICoreWebView2Controller3: the web view's child window, its place, size,
// visibility, zoom and background. Close, or the last Release, closes the web
// view with it.

#include "call_gate.h"
#include "com_object.h"
#include "com_ref.h"
#include "handler_list.h"
#include "view_window.h"

namespace corvel::webview2_double {

class Environment;
class WebView;

class Controller final : public ComObject<ICoreWebView2Controller3> {
 public:
  // `background`: the view's first default background (white unless the
  // host named another).
  static Controller* make(Environment* environment, HWND parent, COREWEBVIEW2_COLOR background);

  Subject who() const { return gate_.who(); }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override;
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override;
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* mode) override;
  HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) override;

// Every event is an add_/remove_ pair over a handler list of its own.
#define CORVEL_DOUBLE_EVENT(Name, Handler)                                                         \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return subscribe("add_" #Name, Name##_, handler, token);                                       \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    return unsubscribe("remove_" #Name, Name##_, token);                                           \
  }                                                                                                \
  HandlerList<Handler> Name##_;
  CORVEL_DOUBLE_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  CORVEL_DOUBLE_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  CORVEL_DOUBLE_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
  CORVEL_DOUBLE_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
  CORVEL_DOUBLE_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
  CORVEL_DOUBLE_EVENT(RasterizationScaleChanged, ICoreWebView2RasterizationScaleChangedEventHandler)
#undef CORVEL_DOUBLE_EVENT

 private:
  Controller(int id, Environment* environment, HWND parent, COREWEBVIEW2_COLOR background);
  ~Controller() override;

  template <class Handler>
  HRESULT subscribe(const char* call, HandlerList<Handler>& list, Handler* handler,
                    EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    EventRegistrationToken made = next_token();
    if (!gate_.admit(call, {{"token", made.value}})) return CallGate::refused;
    list.add(handler, made);
    *token = made;
    return S_OK;
  }
  template <class Handler>
  HRESULT unsubscribe(const char* call, HandlerList<Handler>& list, EventRegistrationToken token) {
    if (!gate_.admit(call, {{"token", token.value}})) return CallGate::refused;
    list.remove(token);
    return S_OK;
  }

  void repaint();
  void painted();
  void close_view(bool by_call);
  void raise_zoom_changed();
  // The scale the browser draws at, with RasterizationScaleChanged when it changes.
  void rescale(double scale);
  void monitor_scale_changed(double scale);

  CallGate gate_;
  Ref<WebView> view_;
  ViewWindow window_;
  HWND parent_;
  RECT bounds_{};
  bool visible_ = true;
  // The browser draws nothing while the view or its host window is hidden:
  // a frame held back then is drawn only once the window is painted again,
  // a moment later; until then it shows what it last drew.
  bool frame_held_ = false;
  double zoom_ = 1.0;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  double rasterization_scale_ = 1.0;
  bool detect_monitor_scale_ = true;
  COREWEBVIEW2_BOUNDS_MODE bounds_mode_ = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
};

}  // namespace corvel::webview2_double
