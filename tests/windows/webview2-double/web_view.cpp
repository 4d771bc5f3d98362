#include "web_view.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <utility>

#include "environment.h"
#include "event_args.h"
#include "out_params.h"
#include "text.h"

namespace corvel::webview2_double {
namespace {

// Only ever touched on the thread of the views' loop.
std::vector<WebView*>& live_views() {
  static auto* views = new std::vector<WebView*>;
  return *views;
}

// "scheme:..." with a scheme of letters, digits, '+', '-' and '.', as a URI
// must start; WebView2 refuses anything else.
bool looks_like_uri(std::wstring_view text) {
  size_t colon = text.find(L':');
  if (colon == 0 || colon == std::wstring_view::npos || !std::iswalpha(text[0])) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<ptrdiff_t>(colon), [](wchar_t c) {
    return std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.';
  });
}

}  // namespace

WebView* WebView::make(int id, Environment* environment) {
  return new WebView(id, environment);
}

WebView::WebView(int id, Environment* environment)
    : ComObject("view",
                {IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3, IID_ICoreWebView2_4,
                 IID_ICoreWebView2_5, IID_ICoreWebView2_6, IID_ICoreWebView2_7, IID_ICoreWebView2_8,
                 IID_ICoreWebView2_9, IID_ICoreWebView2_10, IID_ICoreWebView2_11}),
      gate_({"view", id}),
      environment_(environment),
      settings_(Ref<Settings>::adopt(Settings::make(id))) {
  live_views().push_back(this);
}

WebView::~WebView() {
  std::erase(live_views(), this);
}

std::vector<Ref<WebView>> WebView::showing(std::wstring_view prefix) {
  std::vector<Ref<WebView>> found;
  for (WebView* view : live_views())
    if (!view->gate_.closed() && view->source_.starts_with(prefix)) found.emplace_back(view);
  return found;
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  if (!gate_.admit("get_Settings")) return CallGate::refused;
  if (!settings) return E_POINTER;
  *settings = settings_.copy_out();
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  if (!gate_.admit("get_Source", {{"value", utf8(source_)}})) return CallGate::refused;
  return out_text(source_, uri);
}

void WebView::close(bool by_call) {
  if (gate_.closed()) return;
  gate_.close(by_call);
  log_event(who(), "handlers_released", {{"count", release_handlers()}});
}

size_t WebView::release_handlers() {
  size_t released = 0;
  released += NavigationStarting_.clear();
  released += ContentLoading_.clear();
  released += SourceChanged_.clear();
  released += HistoryChanged_.clear();
  released += NavigationCompleted_.clear();
  released += FrameNavigationStarting_.clear();
  released += FrameNavigationCompleted_.clear();
  released += ScriptDialogOpening_.clear();
  released += PermissionRequested_.clear();
  released += ProcessFailed_.clear();
  released += WebMessageReceived_.clear();
  released += NewWindowRequested_.clear();
  released += DocumentTitleChanged_.clear();
  released += ContainsFullScreenElementChanged_.clear();
  released += WebResourceRequested_.clear();
  released += WindowCloseRequested_.clear();
  released += WebResourceResponseReceived_.clear();
  released += DOMContentLoaded_.clear();
  released += FrameCreated_.clear();
  released += DownloadStarting_.clear();
  return released;
}

void WebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                           std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason) {
  if (gate_.closed()) return;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    has_document_ = false;
    renderer_gone_ = true;
    if (document_changed_) document_changed_();
  }
  auto args = Ref<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind, reason));
  raise("ProcessFailed", ProcessFailed_, args.get(), {{"kind", static_cast<int>(kind)}});
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) return;
  // The WebView moves to the closed state: its controller as well.
  if (auto gone = std::exchange(browser_gone_, nullptr))
    gone();
  else
    close(false);
}

void WebView::browser_exited() {
  std::vector<Ref<WebView>> served;
  for (WebView* view : live_views())
    if (!view->gate_.closed()) served.emplace_back(view);
  for (const auto& view : served)
    view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
}

void WebView::check_navigation_rules(const std::wstring& uri) {
  // wx turns web messaging on only with a script message handler: a page
  // that arrives before it has no window.chrome.webview, and never gets one.
  if (!settings_->web_messages_enabled())
    log_violation(who(), "web_messaging_disabled_at_navigation", {{"uri", utf8(uri)}});
  // A document script is only sure to run in documents made after its
  // registration has completed.
  auto pending = std::ranges::count_if(document_scripts_, [](auto& s) { return !s.registered; });
  if (pending > 0)
    log_violation(who(), "navigation_before_document_script",
                  {{"uri", utf8(uri)}, {"pending", pending}});
}

void WebView::begin_navigation(std::wstring uri, bool user_initiated,
                               std::optional<std::string> html) {
  Navigation navigation{++last_navigation_, std::move(uri), user_initiated, std::move(html), 0};
  current_navigation_ = navigation.id;
  later(config().delays.navigation,
        [navigation](WebView& view) { view.raise_navigation_starting(navigation); });
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  if (!gate_.admit("Navigate", {{"uri", utf8(uri)}})) return CallGate::refused;
  if (!uri || !looks_like_uri(uri)) return E_INVALIDARG;
  check_navigation_rules(uri);
  begin_navigation(uri, false, std::nullopt);
  return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR html) {
  std::string text = utf8(html);
  if (!gate_.admit("NavigateToString", {{"length", text.size()}})) return CallGate::refused;
  if (!html) return E_INVALIDARG;
  check_navigation_rules(L"about:blank");
  begin_navigation(L"about:blank", false, std::move(text));
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  std::wstring id = std::to_wstring(++last_script_id_);
  if (!gate_.admit("AddScriptToExecuteOnDocumentCreated",
                   {{"id", utf8(id)}, {"script", utf8(script)}, {"handler", handler != nullptr}}))
    return CallGate::refused;
  if (!script) return E_INVALIDARG;
  document_scripts_.push_back({id, false});
  Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held(handler);
  later(config().delays.script, [id, held](WebView& view) {
    for (auto& entry : view.document_scripts_)
      if (entry.id == id) entry.registered = true;
    log_event(view.who(), "completed",
              {{"of", "AddScriptToExecuteOnDocumentCreated"},
               {"id", utf8(id)},
               {"result", "0x00000000"}});
    if (held) held->Invoke(S_OK, id.c_str());
  });
  return S_OK;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  std::wstring removed = id ? id : L"";
  auto erased = std::erase_if(document_scripts_, [&](auto& s) { return s.id == removed; });
  if (!gate_.admit("RemoveScriptToExecuteOnDocumentCreated",
                   {{"id", utf8(removed)}, {"found", erased > 0}}))
    return CallGate::refused;
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script,
                               ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (!gate_.admit(
          "ExecuteScript",
          {{"script", utf8(script)}, {"uri", utf8(source_)}, {"handler", handler != nullptr}}))
    return CallGate::refused;
  if (!script) return E_INVALIDARG;
  Ref<ICoreWebView2ExecuteScriptCompletedHandler> held(handler);
  later(config().delays.script, [held](WebView& view) {
    log_event(view.who(), "completed",
              {{"of", "ExecuteScript"}, {"result", "0x00000000"}, {"value", "null"}});
    if (held) held->Invoke(S_OK, L"null");
  });
  return S_OK;
}

// The picture is of what the window shows when the completion comes.
HRESULT WebView::CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                                ICoreWebView2CapturePreviewCompletedHandler* handler) {
  const bool known = format == COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG ||
                     format == COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG;
  if (!gate_.admit("CapturePreview",
                   {{"format", format == COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG ? "png"
                               : known                                                 ? "jpeg"
                                                                                       : "unknown"},
                    {"uri", utf8(source_)},
                    {"handler", handler != nullptr}}))
    return CallGate::refused;
  if (!stream || !known) return E_INVALIDARG;
  Ref<IStream> into(stream);
  Ref<ICoreWebView2CapturePreviewCompletedHandler> held(handler);
  later(config().delays.event,
        [into, held, format](WebView& view) { view.complete_preview(into, held, format); });
  return S_OK;
}

// A picture of a frame the browser has drawn: while one is held back, it
// waits for it.
void WebView::complete_preview(Ref<IStream> into,
                               Ref<ICoreWebView2CapturePreviewCompletedHandler> held,
                               COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format) {
  const Shown shown = shown_ ? shown_() : Shown{};
  if (shown.held) {
    later(config().delays.event,
          [into, held, format](WebView& view) { view.complete_preview(into, held, format); });
    return;
  }
  const HRESULT result = write_preview(into.get(), format, shown);
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", GetRValue(shown.colour),
                GetGValue(shown.colour), GetBValue(shown.colour));
  log_event(who(), "completed",
            {{"of", "CapturePreview"},
             {"result", hresult_text(result)},
             {"width", shown.width},
             {"height", shown.height},
             {"colour", colour}});
  if (held) held->Invoke(result);
}

HRESULT WebView::Reload() {
  if (!gate_.admit("Reload", {{"uri", utf8(source_)}})) return CallGate::refused;
  if (has_document_ || std::exchange(renderer_gone_, false))
    begin_navigation(source_, false, std::nullopt);
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  if (!gate_.admit("PostWebMessageAsJson", {{"json", utf8(json)},
                                            {"uri", utf8(source_)},
                                            {"web_messaging", settings_->web_messages_enabled()}}))
    return CallGate::refused;
  if (!json || !nlohmann::json::accept(utf8(json))) {
    log_violation(who(), "invalid_web_message_json", {{"json", json ? utf8(json) : ""}});
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  if (!gate_.admit("PostWebMessageAsString",
                   {{"text", utf8(text)},
                    {"uri", utf8(source_)},
                    {"web_messaging", settings_->web_messages_enabled()}}))
    return CallGate::refused;
  return text ? S_OK : E_INVALIDARG;
}

HRESULT WebView::CallDevToolsProtocolMethod(
    LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) {
  if (!gate_.admit("CallDevToolsProtocolMethod")) return CallGate::refused;
  return E_NOTIMPL;
}

HRESULT WebView::get_BrowserProcessId(UINT32* id) {
  if (!gate_.admit("get_BrowserProcessId")) return CallGate::refused;
  return out_value(GetCurrentProcessId(), id);
}

HRESULT WebView::get_CanGoBack(BOOL* value) {
  if (!gate_.admit("get_CanGoBack")) return CallGate::refused;
  return out_value(false, value);
}

HRESULT WebView::get_CanGoForward(BOOL* value) {
  if (!gate_.admit("get_CanGoForward")) return CallGate::refused;
  return out_value(false, value);
}

HRESULT WebView::GoBack() {
  return gate_.admit("GoBack") ? S_OK : CallGate::refused;
}

HRESULT WebView::GoForward() {
  return gate_.admit("GoForward") ? S_OK : CallGate::refused;
}

HRESULT WebView::GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                  ICoreWebView2DevToolsProtocolEventReceiver**) {
  if (!gate_.admit("GetDevToolsProtocolEventReceiver")) return CallGate::refused;
  return E_NOTIMPL;
}

// What runs of the current navigation then completes as cancelled.
HRESULT WebView::Stop() {
  if (!gate_.admit("Stop")) return CallGate::refused;
  current_navigation_ = 0;
  return S_OK;
}

HRESULT WebView::get_DocumentTitle(LPWSTR* title) {
  if (!gate_.admit("get_DocumentTitle", {{"value", utf8(title_)}})) return CallGate::refused;
  return out_text(title_, title);
}

HRESULT WebView::AddHostObjectToScript(LPCWSTR, VARIANT*) {
  if (!gate_.admit("AddHostObjectToScript")) return CallGate::refused;
  return E_NOTIMPL;
}

HRESULT WebView::RemoveHostObjectFromScript(LPCWSTR) {
  if (!gate_.admit("RemoveHostObjectFromScript")) return CallGate::refused;
  return E_NOTIMPL;
}

HRESULT WebView::OpenDevToolsWindow() {
  return gate_.admit("OpenDevToolsWindow") ? S_OK : CallGate::refused;
}

HRESULT WebView::get_ContainsFullScreenElement(BOOL* value) {
  if (!gate_.admit("get_ContainsFullScreenElement")) return CallGate::refused;
  return out_value(false, value);
}

HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR uri,
                                               const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!gate_.admit("AddWebResourceRequestedFilter",
                   {{"uri", utf8(uri)}, {"context", static_cast<int>(context)}}))
    return CallGate::refused;
  if (!uri) return E_INVALIDARG;
  filters_.push_back({uri, context});
  return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  std::wstring pattern = uri ? uri : L"";
  auto erased = std::erase_if(
      filters_, [&](const Filter& f) { return f.pattern == pattern && f.context == context; });
  if (!gate_.admit(
          "RemoveWebResourceRequestedFilter",
          {{"uri", utf8(pattern)}, {"context", static_cast<int>(context)}, {"found", erased > 0}}))
    return CallGate::refused;
  return S_OK;
}

HRESULT WebView::NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) {
  if (!gate_.admit("NavigateWithWebResourceRequest")) return CallGate::refused;
  return E_NOTIMPL;
}

HRESULT WebView::get_CookieManager(ICoreWebView2CookieManager**) {
  if (!gate_.admit("get_CookieManager")) return CallGate::refused;
  return E_NOTIMPL;
}

HRESULT WebView::get_Environment(ICoreWebView2Environment** environment) {
  if (!gate_.admit("get_Environment")) return CallGate::refused;
  if (!environment) return E_POINTER;
  *environment = environment_.copy_out();
  return S_OK;
}

HRESULT WebView::TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) {
  if (!gate_.admit("TrySuspend")) return CallGate::refused;
  return E_NOTIMPL;
}

HRESULT WebView::Resume() {
  if (!gate_.admit("Resume")) return CallGate::refused;
  return E_NOTIMPL;
}

HRESULT WebView::get_IsSuspended(BOOL* value) {
  if (!gate_.admit("get_IsSuspended")) return CallGate::refused;
  return out_value(false, value);
}

HRESULT WebView::SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR,
                                                   COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) {
  if (!gate_.admit("SetVirtualHostNameToFolderMapping")) return CallGate::refused;
  return E_NOTIMPL;
}

HRESULT WebView::ClearVirtualHostNameToFolderMapping(LPCWSTR) {
  if (!gate_.admit("ClearVirtualHostNameToFolderMapping")) return CallGate::refused;
  return E_NOTIMPL;
}

}  // namespace corvel::webview2_double
