/*
 * Keeps what a resource handler can ask of a request and what it answers with. Both classes are
 * built only through make, as their constructors are private, and both keep their stream in a Ref.
 * The host changes them through the COM setters, while the double's own code reads a response
 * through the plain accessors and read_body.
 */
#pragma once
// The request a WebResourceRequested handler sees, and the response it makes
// with the environment's CreateWebResourceResponse. Header objects are not
// offered: nothing of ours reads them.

#include <string>

#include "com_object.h"
#include "com_ref.h"

namespace corvel::webview2_double {

class WebResourceRequest final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  static WebResourceRequest* make(std::wstring uri) {
    return new WebResourceRequest(std::move(uri));
  }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;

 private:
  explicit WebResourceRequest(std::wstring uri)
      : ComObject("web_resource_request", {IID_ICoreWebView2WebResourceRequest}),
        uri_(std::move(uri)) {}

  // Never set from a null pointer: put_Uri refuses one and leaves the old text.
  std::wstring uri_;
  // A request starts as a GET with no content; put_Method and put_Content change each on its own.
  std::wstring method_ = L"GET";
  Ref<IStream> content_;
};

class WebResourceResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  static WebResourceResponse* make(IStream* content, int status, std::wstring reason,
                                   std::wstring headers) {
    return new WebResourceResponse(content, status, std::move(reason), std::move(headers));
  }

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;

  // These read without an HRESULT or an out pointer. The references point into the response, so
  // they are good only while it lives, and a later put_ReasonPhrase changes the text behind
  // reason().
  int status() const { return status_; }
  const std::wstring& reason() const { return reason_; }
  const std::wstring& headers() const { return headers_; }
  // What the browser would send the page: the stream from where it stands.
  std::string read_body() const;

 private:
  WebResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers)
      : ComObject("web_resource_response", {IID_ICoreWebView2WebResourceResponse}),
        content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}

  // May be null, for a response without a body; read_body then returns an empty string.
  Ref<IStream> content_;
  int status_;
  std::wstring reason_;
  // Set by the constructor alone and kept as one text; get_Headers does not give it out, so
  // headers() is the way to read it.
  std::wstring headers_;
};

}  // namespace corvel::webview2_double
