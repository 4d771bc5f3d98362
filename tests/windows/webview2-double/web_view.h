#pragma once
// ICoreWebView2 up to ICoreWebView2_11 (what _5 to _10 add answers
// E_NOTIMPL): a small browser that navigates
// through its event handlers as WebView2 does (web_view.cpp holds the calls,
// navigation.cpp what a navigation raises, page_events.cpp what a page does
// of its own: messages, new windows, downloads).

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "call_gate.h"
#include "com_object.h"
#include "com_ref.h"
#include "handler_list.h"
#include "preview_image.h"
#include "settings.h"

namespace corvel::webview2_double {

// Named only: the constructor and destructor, which take and release environment_, are defined in
// web_view.cpp, where environment.h is included.
class Environment;

class WebView final : public ComObject<ICoreWebView2_11> {
 public:
  static WebView* make(int id, Environment* environment);

  // Live views whose document's address starts with `prefix`.
  static std::vector<Ref<WebView>> showing(std::wstring_view prefix);
  // The browser process ended: every view it served (the process's
  // environments share one user data folder, so one browser, as Corvel's
  // do) gets ProcessFailed and is closed with its controller.
  static void browser_exited();

  Subject who() const { return gate_.who(); }
  const std::wstring& source() const { return source_; }
  bool has_document() const { return has_document_; }
  void on_document_changed(std::function<void()> listener) {
    document_changed_ = std::move(listener);
  }
  // Closed by the caller (Controller::Close) or by its last reference: every
  // handler is let go, and nothing is accepted from here on.
  void close(bool by_call);
  // A process of the browser failed: ProcessFailed is raised with `kind`.
  // The renderer's exit leaves the view without its document until Reload;
  // the browser's takes the view with it (calls fail from then on).
  // A frame's renderer or the GPU process leaves the document as it is.
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                    std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason = {});
  // The browser went: the controller closes itself and the view with it.
  void on_browser_gone(std::function<void()> gone) { browser_gone_ = std::move(gone); }
  // What the view's window shows now, for CapturePreview: its controller knows.
  void on_preview(std::function<Shown()> shown) { shown_ = std::move(shown); }
  // The monitor under the view changed its scale: its controller decides
  // whether the view follows.
  void on_monitor_scale(std::function<void(double)> changed) {
    monitor_scale_changed_ = std::move(changed);
  }
  void change_monitor_scale(double scale) {
    if (monitor_scale_changed_) monitor_scale_changed_(scale);
  }

  // What a page of this view does of its own accord.
  void receive_web_message(std::wstring source, std::wstring json);
  void request_new_window(std::wstring uri, bool user_initiated);
  void start_download(std::wstring uri, std::wstring name);
  void navigate_from_page(std::wstring uri);
  // A navigation within the document (a #hash, history.pushState): the
  // address changes, the document stays.
  void navigate_in_document(std::wstring uri);
  // A right click on what `command` names (context_menu.cpp).
  void request_context_menu(const Json& command);

  // ICoreWebView2
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                 ICoreWebView2CapturePreviewCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR parameters,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GoBack() override;
  HRESULT STDMETHODCALLTYPE GoForward() override;
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR name, ICoreWebView2DevToolsProtocolEventReceiver** receiver) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) override;
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  // ICoreWebView2_2
  HRESULT STDMETHODCALLTYPE
  NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) override;
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** manager) override;
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;
  // ICoreWebView2_3
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE Resume() override;
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR host, LPCWSTR folder, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND kind) override;
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR host) override;

// Every event is an add_/remove_ pair over a handler list of its own.
#define CORVEL_DOUBLE_EVENT(Name, Handler)                                                         \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return subscribe("add_" #Name, Name##_, handler, token);                                       \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    return unsubscribe("remove_" #Name, Name##_, token);                                           \
  }                                                                                                \
  HandlerList<Handler> Name##_;
  CORVEL_DOUBLE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  CORVEL_DOUBLE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  CORVEL_DOUBLE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  CORVEL_DOUBLE_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  CORVEL_DOUBLE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  CORVEL_DOUBLE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  CORVEL_DOUBLE_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  CORVEL_DOUBLE_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  CORVEL_DOUBLE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  CORVEL_DOUBLE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  CORVEL_DOUBLE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  CORVEL_DOUBLE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  CORVEL_DOUBLE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  CORVEL_DOUBLE_EVENT(ContainsFullScreenElementChanged,
                      ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  CORVEL_DOUBLE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  CORVEL_DOUBLE_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  CORVEL_DOUBLE_EVENT(WebResourceResponseReceived,
                      ICoreWebView2WebResourceResponseReceivedEventHandler)
  CORVEL_DOUBLE_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
  CORVEL_DOUBLE_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
  CORVEL_DOUBLE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
  CORVEL_DOUBLE_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler)
#undef CORVEL_DOUBLE_EVENT

  // ICoreWebView2_5 to _11: not offered, but ContextMenuRequested above.
  HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(
      ICoreWebView2ClientCertificateRequestedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                       ICoreWebView2PrintToPdfCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(
      ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*,
      EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(
      ICoreWebView2BasicAuthenticationRequestedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR, LPCWSTR, LPCWSTR,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }

 private:
  WebView(int id, Environment* environment);
  ~WebView() override;

  // One navigation, from NavigationStarting to NavigationCompleted.
  struct Navigation {
    UINT64 id;
    std::wstring uri;
    bool user_initiated;
    // NavigateToString's document, which needs no network.
    std::optional<std::string> html;
    // Redirects followed so far: the address is where the last one led.
    int redirects = 0;
  };
  // What came back for a navigation's address.
  struct Page {
    int status;
    std::string body;
    std::string headers;  // "Name: value" lines
  };
  using PageResult = std::expected<Page, COREWEBVIEW2_WEB_ERROR_STATUS>;

  // Pointers are checked before a token is made, so a call without them uses none up. The token is
  // made before the gate because its value goes with the call. The handler is listed and *token
  // written only once the call is admitted, so a refused one leaves both as they were.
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
  // Whether the token was known is not reported: an admitted call returns S_OK either way.
  template <class Handler>
  HRESULT unsubscribe(const char* call, HandlerList<Handler>& list, EventRegistrationToken token) {
    if (!gate_.admit(call, {{"token", token.value}})) return CallGate::refused;
    list.remove(token);
    return S_OK;
  }
  // Every handler of `list` in the order added, with `args`, and the line
  // that says so before they run.
  template <class Handler, class Args>
  void raise(const char* event, HandlerList<Handler>& list, Args* args,
             Json details = Json::object()) {
    // Added to whatever details the caller gave, so the log shows a raise with 0 handlers too.
    details["handlers"] = list.size();
    log_event(who(), event, details);
    // A handler may release the last outside reference to the view; this one keeps `this` good
    // until the loop is done.
    Ref<WebView> alive(this);
    // Runs over a snapshot, so a handler can add or remove handlers without upsetting the loop.
    // What Invoke returns is ignored, so one failing handler does not keep the rest from running.
    for (auto& handler : list.snapshot()) handler->Invoke(this, args);
  }
  // `step` on the loop after `delay_ms`, unless the view is closed by then.
  template <class Step>
  void later(int delay_ms, Step step);

  void check_navigation_rules(const std::wstring& uri);
  void complete_preview(Ref<IStream> into, Ref<ICoreWebView2CapturePreviewCompletedHandler> held,
                        COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format);
  size_t release_handlers();
  void begin_navigation(std::wstring uri, bool user_initiated, std::optional<std::string> html);

  // navigation.cpp
  void raise_navigation_starting(const Navigation& navigation);
  void load(const Navigation& navigation);
  void follow_redirect(const Navigation& navigation, std::wstring target);
  PageResult fetch(const Navigation& navigation);
  std::optional<PageResult> ask_resource_handlers(const Navigation& navigation);
  PageResult get_from_network(const Navigation& navigation);
  void commit(const Navigation& navigation, const Page& page);
  void finish_loading(const Navigation& navigation, const Page& page);
  bool browser_exits_now(const std::wstring& uri);
  void complete(const Navigation& navigation, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
  bool superseded(const Navigation& navigation) const {
    return navigation.id != current_navigation_;
  }

  // page_events.cpp
  void save_download(const std::wstring& uri, const std::wstring& path);

  struct DocumentScript {
    // The decimal text of last_script_id_ when the script was added, such as "1"; it is what the
    // completion handler is given and what removal looks for.
    std::wstring id;
    // Turns true in the step queued by AddScriptToExecuteOnDocumentCreated; until then
    // check_navigation_rules counts the script as pending.
    bool registered = false;
  };
  struct Filter {
    // Kept as the host wrote it, since removal compares it letter for letter.
    std::wstring pattern;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };

  CallGate gate_;
  Ref<Environment> environment_;
  Ref<Settings> settings_;
  std::function<void()> document_changed_;
  std::function<void()> browser_gone_;
  std::function<Shown()> shown_;
  std::function<void(double)> monitor_scale_changed_;
  std::wstring source_ = L"about:blank";
  std::wstring title_;
  bool has_document_ = false;
  // The renderer has exited: the document is gone until Reload.
  bool renderer_gone_ = false;
  UINT64 last_navigation_ = 0;
  UINT64 current_navigation_ = 0;
  std::vector<DocumentScript> document_scripts_;
  int last_script_id_ = 0;
  std::vector<Filter> filters_;
};

}  // namespace corvel::webview2_double

#include "config.h"
#include "event_queue.h"

namespace corvel::webview2_double {

// A template used from several source files, so its body has to be in the header; it stands down
// here because only this part needs the queue.
template <class Step>
void WebView::later(int delay_ms, Step step) {
  // The step owns a reference, so the view outlives the delay even if the host lets go of it.
  // Whether it is closed is asked when the step runs: a script started with a delay of 50 ms on a
  // view closed after 20 is dropped, and its completion handler is never called.
  EventQueue::here().after(delay_ms, [self = Ref<WebView>(this), step = std::move(step)] {
    if (!self->gate_.closed()) step(*self.get());
  });
}

}  // namespace corvel::webview2_double
