/*
 * Backs the accessors of the request and response objects, whose state is plain text, a number and
 * a held stream. Text goes out through out_text and streams through copy_out, while header objects
 * are answered with E_NOTIMPL. read_body is the one call that consumes something: it drains the
 * content stream.
 */
#include "web_resource.h"

#include "out_params.h"
#include "text.h"

namespace corvel::webview2_double {
HRESULT WebResourceRequest::get_Uri(LPWSTR* uri) {
  return out_text(uri_, uri);
}

HRESULT WebResourceRequest::put_Uri(LPCWSTR uri) {
  if (!uri) return E_INVALIDARG;
  uri_ = uri;
  return S_OK;
}

HRESULT WebResourceRequest::get_Method(LPWSTR* method) {
  return out_text(method_, method);
}

HRESULT WebResourceRequest::put_Method(LPCWSTR method) {
  if (!method) return E_INVALIDARG;
  method_ = method;
  return S_OK;
}

HRESULT WebResourceRequest::get_Content(IStream** content) {
  if (!content) return E_POINTER;
  *content = content_.copy_out();
  return S_OK;
}

HRESULT WebResourceRequest::put_Content(IStream* content) {
  content_ = Ref<IStream>(content);
  return S_OK;
}

HRESULT WebResourceRequest::get_Headers(ICoreWebView2HttpRequestHeaders**) {
  return E_NOTIMPL;
}

HRESULT WebResourceResponse::get_Content(IStream** content) {
  if (!content) return E_POINTER;
  *content = content_.copy_out();
  return S_OK;
}

HRESULT WebResourceResponse::put_Content(IStream* content) {
  content_ = Ref<IStream>(content);
  return S_OK;
}

HRESULT WebResourceResponse::get_Headers(ICoreWebView2HttpResponseHeaders**) {
  return E_NOTIMPL;
}

HRESULT WebResourceResponse::get_StatusCode(int* status) {
  if (!status) return E_POINTER;
  *status = status_;
  return S_OK;
}

HRESULT WebResourceResponse::put_StatusCode(int status) {
  status_ = status;
  return S_OK;
}

HRESULT WebResourceResponse::get_ReasonPhrase(LPWSTR* reason) {
  return out_text(reason_, reason);
}

HRESULT WebResourceResponse::put_ReasonPhrase(LPCWSTR reason) {
  // A null reason is taken as none, since a std::wstring cannot be assigned from a null pointer.
  reason_ = reason ? reason : L"";
  return S_OK;
}

// Reads up to 16384 bytes at a time until a read fails or brings nothing. If reads come back full,
// 20000 bytes arrive as 16384, then 3616, then 0. The stream is not rewound, so a second call gets
// only what is left.
std::string WebResourceResponse::read_body() const {
  std::string body;
  if (!content_) return body;
  char chunk[16384];
  ULONG got = 0;
  while (SUCCEEDED(content_->Read(chunk, sizeof chunk, &got)) && got > 0) body.append(chunk, got);
  return body;
}

}  // namespace corvel::webview2_double
