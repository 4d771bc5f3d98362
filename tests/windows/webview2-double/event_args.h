#pragma once
// The argument objects of the events the double raises. What a handler puts
// (Cancel, Handled, Response, ResultFilePath) is read back by the web view
// once every handler has run. Deferrals are not offered: nothing of ours
// takes one.

#include <optional>
#include <string>

#include "com_object.h"
#include "com_ref.h"

namespace corvel::webview2_double {

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user_initiated, bool redirected, UINT64 navigation)
      : ComObject("navigation_starting_args", {IID_ICoreWebView2NavigationStartingEventArgs}),
        uri_(std::move(uri)),
        user_initiated_(user_initiated),
        redirected_(redirected),
        navigation_(navigation) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  bool user_initiated_;
  bool redirected_;
  UINT64 navigation_;
  bool cancel_ = false;
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigation)
      : ComObject("navigation_completed_args", {IID_ICoreWebView2NavigationCompletedEventArgs}),
        success_(success),
        status_(status),
        navigation_(navigation) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 navigation_;
};

class SourceChangedArgs final : public ComObject<ICoreWebView2SourceChangedEventArgs> {
 public:
  explicit SourceChangedArgs(bool new_document)
      : ComObject("source_changed_args", {IID_ICoreWebView2SourceChangedEventArgs}),
        new_document_(new_document) {}

  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override;

 private:
  bool new_document_;
};

class ContentLoadingArgs final : public ComObject<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool error_page, UINT64 navigation)
      : ComObject("content_loading_args", {IID_ICoreWebView2ContentLoadingEventArgs}),
        error_page_(error_page),
        navigation_(navigation) {}

  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  bool error_page_;
  UINT64 navigation_;
};

class DOMContentLoadedArgs final : public ComObject<ICoreWebView2DOMContentLoadedEventArgs> {
 public:
  explicit DOMContentLoadedArgs(UINT64 navigation)
      : ComObject("dom_content_loaded_args", {IID_ICoreWebView2DOMContentLoadedEventArgs}),
        navigation_(navigation) {}

  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  UINT64 navigation_;
};

class NewWindowRequestedArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowRequestedArgs(std::wstring uri, bool user_initiated)
      : ComObject("new_window_requested_args", {IID_ICoreWebView2NewWindowRequestedEventArgs}),
        uri_(std::move(uri)),
        user_initiated_(user_initiated) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) override;

  bool handled() const { return handled_; }
  bool new_window_given() const { return static_cast<bool>(new_window_); }

 private:
  std::wstring uri_;
  bool user_initiated_;
  bool handled_ = false;
  Ref<ICoreWebView2> new_window_;
};

class WebMessageReceivedArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageReceivedArgs(std::wstring source, std::wstring json)
      : ComObject("web_message_received_args", {IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source_(std::move(source)),
        json_(std::move(json)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
  // The string itself when the page posted a string, else E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

 private:
  std::wstring source_;
  std::wstring json_;
};

class WebResourceRequestedArgs final
    : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  WebResourceRequestedArgs(ICoreWebView2WebResourceRequest* request,
                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : ComObject("web_resource_requested_args", {IID_ICoreWebView2WebResourceRequestedEventArgs}),
        request_(request),
        context_(context) {}

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;

  const Ref<ICoreWebView2WebResourceResponse>& response() const { return response_; }

 private:
  Ref<ICoreWebView2WebResourceRequest> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  Ref<ICoreWebView2WebResourceResponse> response_;
};

class DownloadStartingArgs final : public ComObject<ICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadStartingArgs(std::wstring path)
      : ComObject("download_starting_args", {IID_ICoreWebView2DownloadStartingEventArgs}),
        path_(std::move(path)) {}

  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** op) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override;
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;

  bool cancelled() const { return cancel_; }
  bool handled() const { return handled_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  bool cancel_ = false;
  bool handled_ = false;
};

// The failure of one of the browser's processes: its kind, and (Args2) why:
// a renderer that stops answering is "unresponsive", any other "crashed"
// unless an other reason is given (a renderer out of memory).
class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs2> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                             std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason = {})
      : ComObject("process_failed_args", {IID_ICoreWebView2ProcessFailedEventArgs,
                                          IID_ICoreWebView2ProcessFailedEventArgs2}),
        kind_(kind),
        reason_(reason) {}

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override;
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override;
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override;
  HRESULT STDMETHODCALLTYPE
  get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** frames) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason_;
};

}  // namespace corvel::webview2_double
