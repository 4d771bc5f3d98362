// What one navigation raises, in WebView2's order: NavigationStarting (which
// may cancel it), WebResourceRequested when a filter takes the address,
// SourceChanged, the document's scripts, DOMContentLoaded and
// NavigationCompleted, each a step of its own on the message loop. A newer
// navigation supersedes an older one, which then completes as cancelled.
//
// A server's answer is a document whatever its status; only a 2xx one is a
// success. An address nothing answers leaves the old document in place and
// completes with the failure. A redirect (a 3xx with a Location) is not a
// document: NavigationStarting comes again for the redirected address, with
// IsRedirected and the same navigation id, before that address is asked;
// cancelled there, the old document stays, as at the first NavigationStarting.

#include <algorithm>

#include "event_args.h"
#include "http_get.h"
#include "redirect.h"
#include "text.h"
#include "web_resource.h"
#include "web_view.h"
#include "wildcard.h"

namespace corvel::webview2_double {
namespace {

constexpr auto cancelled = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
// Chromium's limit, after which the navigation fails.
constexpr int max_redirects = 20;

COREWEBVIEW2_WEB_ERROR_STATUS error_of_status(int status) {
  if (status == 401) return COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED;
  if (status == 407) return COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED;
  return COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
}

const char* error_name(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return "TIMEOUT";
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return "ERROR_HTTP_INVALID_SERVER_RESPONSE";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return "CONNECTION_RESET";
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return "DISCONNECTED";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return "CANNOT_CONNECT";
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return "OPERATION_CANCELED";
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
      return "REDIRECT_FAILED";
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
      return "VALID_AUTHENTICATION_CREDENTIALS_REQUIRED";
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
      return "VALID_PROXY_AUTHENTICATION_REQUIRED";
    default:
      return "UNKNOWN";
  }
}

// The text of the document's <title>, else its address, as browsers show.
std::wstring title_of(const std::string& body, const std::wstring& uri) {
  size_t open = body.find("<title>");
  size_t close = body.find("</title>");
  if (open == std::string::npos || close == std::string::npos || close < open) return uri;
  return wide(body.substr(open + 7, close - open - 7));
}

}  // namespace

void WebView::raise_navigation_starting(const Navigation& navigation) {
  // Never started, so nothing to complete.
  if (superseded(navigation)) return;
  const bool redirected = navigation.redirects > 0;
  auto args = Ref<NavigationStartingArgs>::adopt(new NavigationStartingArgs(
      navigation.uri, navigation.user_initiated, redirected, navigation.id));
  raise("NavigationStarting", NavigationStarting_, args.get(),
        {{"uri", utf8(navigation.uri)},
         {"user_initiated", navigation.user_initiated},
         {"is_redirected", redirected},
         {"navigation", navigation.id}});
  if (args->cancelled()) {
    log_event(who(), "navigation_cancelled", {{"navigation", navigation.id}});
    later(config().delays.event,
          [navigation](WebView& view) { view.complete(navigation, false, cancelled); });
    return;
  }
  later(config().delays.event, [navigation](WebView& view) { view.load(navigation); });
}

void WebView::load(const Navigation& navigation) {
  if (superseded(navigation)) return complete(navigation, false, cancelled);
  PageResult page = fetch(navigation);
  if (!page) {
    later(config().delays.event, [navigation, error = page.error()](WebView& view) {
      view.complete(navigation, false, error);
    });
    return;
  }
  if (auto target = redirect_target(navigation.uri, page->status, page->headers))
    return follow_redirect(navigation, std::move(*target));
  later(config().delays.event,
        [navigation, page = *page](WebView& view) { view.commit(navigation, page); });
}

void WebView::follow_redirect(const Navigation& navigation, std::wstring target) {
  log_event(who(), "redirect",
            {{"from", utf8(navigation.uri)}, {"to", utf8(target)}, {"navigation", navigation.id}});
  if (navigation.redirects >= max_redirects) {
    later(config().delays.event, [navigation](WebView& view) {
      view.complete(navigation, false, COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED);
    });
    return;
  }
  Navigation next = navigation;
  next.uri = std::move(target);
  ++next.redirects;
  later(config().delays.event, [next](WebView& view) { view.raise_navigation_starting(next); });
}

WebView::PageResult WebView::fetch(const Navigation& navigation) {
  if (navigation.html) return Page{200, *navigation.html, {}};
  if (auto answered = ask_resource_handlers(navigation)) return *answered;
  if (navigation.uri.starts_with(L"about:")) return Page{200, "", {}};
  return get_from_network(navigation);
}

// As WebView2: the handlers answer within the event; an address no handler
// answered goes on to the network.
std::optional<WebView::PageResult> WebView::ask_resource_handlers(const Navigation& navigation) {
  bool filtered = std::ranges::any_of(filters_, [&](const Filter& filter) {
    return (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
            filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) &&
           wildcard_match(filter.pattern, navigation.uri);
  });
  if (!filtered) return std::nullopt;
  auto request = Ref<WebResourceRequest>::adopt(WebResourceRequest::make(navigation.uri));
  auto args = Ref<WebResourceRequestedArgs>::adopt(
      new WebResourceRequestedArgs(request.get(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT));
  raise("WebResourceRequested", WebResourceRequested_, args.get(),
        {{"uri", utf8(navigation.uri)}, {"navigation", navigation.id}});
  // Only the environment makes responses.
  auto* response = static_cast<WebResourceResponse*>(args->response().get());
  if (!response) {
    log_event(who(), "resource", {{"uri", utf8(navigation.uri)}, {"response", nullptr}});
    return std::nullopt;
  }
  std::string body = response->read_body();
  log_event(who(), "resource",
            {{"uri", utf8(navigation.uri)},
             {"status", response->status()},
             {"reason", utf8(response->reason())},
             {"headers", utf8(response->headers())},
             {"body", base64(body)}});
  return Page{response->status(), std::move(body), utf8(response->headers())};
}

WebView::PageResult WebView::get_from_network(const Navigation& navigation) {
  std::string address = utf8(navigation.uri);
  if (!is_loopback_http(address)) {
    log_event(who(), "http_get",
              {{"uri", address}, {"error", "CANNOT_CONNECT"}, {"network", false}});
    return std::unexpected(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  }
  auto answer = http_get(address);
  if (!answer) {
    log_event(who(), "http_get", {{"uri", address}, {"error", error_name(answer.error())}});
    return std::unexpected(answer.error());
  }
  log_event(who(), "http_get",
            {{"uri", address}, {"status", answer->status}, {"bytes", answer->body.size()}});
  return Page{answer->status, std::move(answer->body), std::move(answer->headers)};
}

void WebView::commit(const Navigation& navigation, const Page& page) {
  if (superseded(navigation)) return complete(navigation, false, cancelled);
  source_ = navigation.uri;
  has_document_ = true;
  if (document_changed_) document_changed_();
  // In WebView2's order: the address, then the new document's content,
  // then the history that now holds it.
  auto args = Ref<SourceChangedArgs>::adopt(new SourceChangedArgs(true));
  raise("SourceChanged", SourceChanged_, args.get(),
        {{"uri", utf8(source_)}, {"is_new_document", true}});
  const bool error_page = page.status < 200 || page.status >= 300;
  auto loading = Ref<ContentLoadingArgs>::adopt(new ContentLoadingArgs(error_page, navigation.id));
  raise("ContentLoading", ContentLoading_, loading.get(),
        {{"uri", utf8(source_)}, {"navigation", navigation.id}, {"is_error_page", error_page}});
  raise("HistoryChanged", HistoryChanged_, static_cast<IUnknown*>(nullptr),
        {{"uri", utf8(source_)}});
  auto scripts = std::ranges::count_if(document_scripts_, [](auto& s) { return s.registered; });
  log_event(who(), "document_scripts", {{"uri", utf8(source_)}, {"count", scripts}});
  std::wstring title = title_of(page.body, navigation.uri);
  if (title != title_) {
    title_ = title;
    raise("DocumentTitleChanged", DocumentTitleChanged_, static_cast<IUnknown*>(nullptr),
          {{"title", utf8(title_)}});
  }
  later(config().delays.event,
        [navigation, page](WebView& view) { view.finish_loading(navigation, page); });
}

// Once a run, as configured (see Failures).
bool WebView::browser_exits_now(const std::wstring& uri) {
  static bool exited = false;
  const auto& prefix = config().fail.browser_exits_at_content_loaded;
  if (exited || prefix.empty() || !uri.starts_with(prefix)) return false;
  exited = true;
  log_event(who(), "browser_exits_at_content_loaded", {{"uri", utf8(uri)}});
  return true;
}

void WebView::finish_loading(const Navigation& navigation, const Page& page) {
  if (superseded(navigation)) return complete(navigation, false, cancelled);
  auto args = Ref<DOMContentLoadedArgs>::adopt(new DOMContentLoadedArgs(navigation.id));
  raise("DOMContentLoaded", DOMContentLoaded_, args.get(),
        {{"uri", utf8(navigation.uri)}, {"navigation", navigation.id}});
  if (browser_exits_now(navigation.uri)) return browser_exited();
  bool success = page.status >= 200 && page.status < 300;
  auto status = success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : error_of_status(page.status);
  later(config().delays.event, [navigation, success, status](WebView& view) {
    view.complete(navigation, success, status);
  });
}

void WebView::complete(const Navigation& navigation, bool success,
                       COREWEBVIEW2_WEB_ERROR_STATUS status) {
  auto args = Ref<NavigationCompletedArgs>::adopt(
      new NavigationCompletedArgs(success, status, navigation.id));
  Json details = {
      {"uri", utf8(navigation.uri)}, {"navigation", navigation.id}, {"is_success", success}};
  if (!success) details["web_error_status"] = error_name(status);
  raise("NavigationCompleted", NavigationCompleted_, args.get(), details);
}

}  // namespace corvel::webview2_double
