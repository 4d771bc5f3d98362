#include "event_args.h"

#include <nlohmann/json.hpp>

#include "out_params.h"
#include "text.h"

namespace corvel::webview2_double {
HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri) {
  return out_text(uri_, uri);
}
HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* value) {
  return out_value(user_initiated_, value);
}
HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* value) {
  return out_value(redirected_, value);
}
HRESULT NavigationStartingArgs::get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) {
  return E_NOTIMPL;
}
HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) {
  return out_value(cancel_, cancel);
}
HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
  cancel_ = cancel != FALSE;
  return S_OK;
}
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) {
  return out_value(navigation_, id);
}

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* success) {
  return out_value(success_, success);
}
HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) {
  return out_value(status_, status);
}
HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* id) {
  return out_value(navigation_, id);
}

HRESULT SourceChangedArgs::get_IsNewDocument(BOOL* value) {
  return out_value(new_document_, value);
}

HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* value) {
  return out_value(error_page_, value);
}
HRESULT ContentLoadingArgs::get_NavigationId(UINT64* id) {
  return out_value(navigation_, id);
}

HRESULT DOMContentLoadedArgs::get_NavigationId(UINT64* id) {
  return out_value(navigation_, id);
}

HRESULT NewWindowRequestedArgs::get_Uri(LPWSTR* uri) {
  return out_text(uri_, uri);
}
HRESULT NewWindowRequestedArgs::put_NewWindow(ICoreWebView2* window) {
  new_window_ = Ref<ICoreWebView2>(window);
  return S_OK;
}
HRESULT NewWindowRequestedArgs::get_NewWindow(ICoreWebView2** window) {
  if (!window) return E_POINTER;
  *window = new_window_.copy_out();
  return S_OK;
}
HRESULT NewWindowRequestedArgs::put_Handled(BOOL handled) {
  handled_ = handled != FALSE;
  return S_OK;
}
HRESULT NewWindowRequestedArgs::get_Handled(BOOL* handled) {
  return out_value(handled_, handled);
}
HRESULT NewWindowRequestedArgs::get_IsUserInitiated(BOOL* value) {
  return out_value(user_initiated_, value);
}
HRESULT NewWindowRequestedArgs::GetDeferral(ICoreWebView2Deferral**) {
  return E_NOTIMPL;
}
HRESULT NewWindowRequestedArgs::get_WindowFeatures(ICoreWebView2WindowFeatures**) {
  return E_NOTIMPL;
}

HRESULT WebMessageReceivedArgs::get_Source(LPWSTR* source) {
  return out_text(source_, source);
}
HRESULT WebMessageReceivedArgs::get_WebMessageAsJson(LPWSTR* json) {
  return out_text(json_, json);
}
HRESULT WebMessageReceivedArgs::TryGetWebMessageAsString(LPWSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  auto message = nlohmann::json::parse(utf8(json_), nullptr, false);
  if (!message.is_string()) return E_INVALIDARG;
  return out_text(wide(message.get<std::string>()), text);
}

HRESULT WebResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  if (!request) return E_POINTER;
  *request = request_.copy_out();
  return S_OK;
}
HRESULT WebResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
  if (!response) return E_POINTER;
  *response = response_.copy_out();
  return S_OK;
}
HRESULT WebResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  response_ = Ref<ICoreWebView2WebResourceResponse>(response);
  return S_OK;
}
HRESULT WebResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral**) {
  return E_NOTIMPL;
}
HRESULT WebResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  return out_value(context_, context);
}

HRESULT DownloadStartingArgs::get_DownloadOperation(ICoreWebView2DownloadOperation**) {
  return E_NOTIMPL;
}
HRESULT DownloadStartingArgs::get_Cancel(BOOL* cancel) {
  return out_value(cancel_, cancel);
}
HRESULT DownloadStartingArgs::put_Cancel(BOOL cancel) {
  cancel_ = cancel != FALSE;
  return S_OK;
}
HRESULT DownloadStartingArgs::get_ResultFilePath(LPWSTR* path) {
  return out_text(path_, path);
}
HRESULT DownloadStartingArgs::put_ResultFilePath(LPCWSTR path) {
  if (!path) return E_INVALIDARG;
  path_ = path;
  return S_OK;
}
HRESULT DownloadStartingArgs::get_Handled(BOOL* handled) {
  return out_value(handled_, handled);
}
HRESULT DownloadStartingArgs::put_Handled(BOOL handled) {
  handled_ = handled != FALSE;
  return S_OK;
}
HRESULT DownloadStartingArgs::GetDeferral(ICoreWebView2Deferral**) {
  return E_NOTIMPL;
}

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  return out_value(kind_, kind);
}
HRESULT ProcessFailedArgs::get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) {
  if (reason_) return out_value(*reason_, reason);
  return out_value(kind_ == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                       ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE
                       : COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
                   reason);
}
HRESULT ProcessFailedArgs::get_ExitCode(int* code) {
  // What a crash leaves (STATUS_ACCESS_VIOLATION); 1 while it still runs.
  return out_value(kind_ == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                       ? 1
                       : static_cast<int>(0xC0000005),
                   code);
}
HRESULT ProcessFailedArgs::get_ProcessDescription(LPWSTR* description) {
  return out_text(L"", description);
}
HRESULT ProcessFailedArgs::get_FrameInfosForFailedProcess(
    ICoreWebView2FrameInfoCollection** frames) {
  if (!frames) return E_POINTER;
  *frames = nullptr;
  return E_NOTIMPL;
}

}  // namespace corvel::webview2_double
