// WebView2 side of the asset origin. WebView2 lets a host answer requests of
// its own choosing before they reach the network: the origin is an https
// address under .localhost, which never leaves the machine, and every request
// under it is answered from the table, with 404 for what the table lacks.

#include <shlwapi.h>

#include <memory>
#include <string>

#include "platform/win32/wide.h"
#include "shell/wx/asset_scheme.h"
#include "shell/wx/edge_msw.h"

namespace corvel::shell::wx {
namespace {

constexpr std::string_view origin = "https://corvel.localhost";
const EmbeddedTable* table = nullptr;

// "/loading.html" of "https://corvel.localhost/loading.html?x#y".
std::string asset_key(std::string_view uri) {
  if (!uri.starts_with(origin)) return {};
  uri.remove_prefix(origin.size());
  return std::string(uri.substr(0, uri.find_first_of("?#")));
}

HRESULT answer(ICoreWebView2Environment* environment,
               ICoreWebView2WebResourceRequestedEventArgs* args) {
  Released<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request.p))) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(request.p->get_Uri(&uri))) return S_OK;
  std::string key = asset_key(platform::to_utf8(uri));
  CoTaskMemFree(uri);

  auto body = table ? load_asset(*table, key) : fail("no asset table");
  Released<IStream> stream;
  if (body)
    stream.p = SHCreateMemStream(reinterpret_cast<const BYTE*>(body->data()),
                                 static_cast<UINT>(body->size()));
  Released<ICoreWebView2WebResourceResponse> response;
  if (body && stream.p)
    environment->CreateWebResourceResponse(stream.p, 200, L"OK",
                                           L"Content-Type: text/html; charset=utf-8", &response.p);
  else
    environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", &response.p);
  if (response.p) args->put_Response(response.p);
  return S_OK;
}

}  // namespace

void register_asset_scheme(const EmbeddedTable& assets) {
  table = &assets;
}

std::string asset_origin() {
  return std::string(origin);
}

std::string asset_url(std::string_view path) {
  return std::string(origin) + "/" + std::string(path);
}

void serve_assets(ICoreWebView2* view) {
  Released<ICoreWebView2_2> view2;
  if (FAILED(view->QueryInterface(IID_ICoreWebView2_2, reinterpret_cast<void**>(&view2.p)))) return;
  ICoreWebView2Environment* held = nullptr;
  if (FAILED(view2.p->get_Environment(&held))) return;
  std::shared_ptr<ICoreWebView2Environment> environment(
      held, [](ICoreWebView2Environment* e) { e->Release(); });
  std::wstring filter = platform::to_wide(std::string(origin) + "/*");
  view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  // The handler holds the environment for as long as the view holds it.
  auto* handler = new EdgeHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return answer(environment.get(), args);
      });
  EventRegistrationToken token{};
  view->add_WebResourceRequested(handler, &token);
  handler->Release();
}

}  // namespace corvel::shell::wx
