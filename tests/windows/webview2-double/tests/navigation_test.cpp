// Navigations as the shell sees them: the asset origin answered by its
// resource handler, loopback pages fetched over HTTP, everything else failing
// without the network; and the view's window painted for its document.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "double_harness.h"
#include "loopback_server.h"
#include "navigation_recorder.h"
#include "test_com.h"

namespace corvel::webview2_double_test {
namespace {

const std::vector<std::string> document_events = {"NavigationStarting", "SourceChanged",
                                                  "DOMContentLoaded", "NavigationCompleted"};
const std::vector<std::string> failure_events = {"NavigationStarting", "NavigationCompleted"};

std::wstring wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// Answers every filtered request with `body`, as the shell's asset handler.
void serve(ICoreWebView2* view, ICoreWebView2Environment* environment, const std::string& body,
           int& requests) {
  view->AddWebResourceRequestedFilter(L"https://corvel.localhost/*",
                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EventRegistrationToken token;
  view->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [=, &requests](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            ++requests;
            Owned<IStream> content(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                                     static_cast<UINT>(body.size())));
            Owned<ICoreWebView2WebResourceResponse> response;
            environment->CreateWebResourceResponse(content.get(), 200, L"OK",
                                                   L"Content-Type: text/html", response.put());
            return args->put_Response(response.get());
          })
          .get(),
      &token);
}

struct AssetCase {
  const char* address;
  int requests;
  bool success;
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  std::vector<std::string> events;
};

const AssetCase asset_cases[] = {
    {"https://corvel.localhost/loading.html", 1, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
     document_events},
    // Outside the filter, and https: no handler, no network.
    {"https://elsewhere.localhost/loading.html", 0, false,
     COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, failure_events},
};

TEST(Navigation, FilteredAddressesAreAnsweredByTheResourceHandler) {
  for (const auto& c : asset_cases) {
    SCOPED_TRACE(c.address);
    DoubleHarness harness;
    auto environment = harness.environment();
    auto controller = harness.controller(environment.get());
    auto view = harness.web_view(controller.get());
    int requests = 0;
    serve(view.get(), environment.get(), "hello", requests);
    NavigationRecorder recorder(view.get());
    ASSERT_EQ(view->Navigate(wide(c.address).c_str()), S_OK);
    ASSERT_TRUE(harness.pump_until([&] { return recorder.completed > 0; }));
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(recorder.success, c.success);
    EXPECT_EQ(recorder.status, c.status);
    auto responses = harness.log_where("event", "resource");
    ASSERT_EQ(responses.size(), static_cast<size_t>(c.requests));
    if (c.requests == 0) continue;
    EXPECT_EQ(responses[0]["status"], 200);
    EXPECT_EQ(responses[0]["reason"], "OK");
    EXPECT_EQ(responses[0]["headers"], "Content-Type: text/html");
    EXPECT_EQ(responses[0]["body"], "aGVsbG8=");  // "hello"
    LPWSTR source = nullptr;
    view->get_Source(&source);
    EXPECT_EQ(take(source), wide(c.address));
  }
}

// Where a loopback address leads, and the colour the view's window then
// shows: the table's for a document, the default background without one.
struct HttpCase {
  const char* name;
  std::string address;
  bool success;
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  std::vector<std::string> requested;
  COLORREF colour;
};

TEST(Navigation, LoopbackAddressesAreFetchedOverHttp) {
  LoopbackServer server({{"/ok", {200, "<title>ok</title>fine"}}});
  std::string refused = "http://127.0.0.1:" + std::to_string(LoopbackServer::refusing_port()) + "/";
  const HttpCase cases[] = {
      {"200",
       server.address("/ok"),
       true,
       COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
       {"/ok"},
       RGB(0x12, 0xAB, 0x34)},
      {"404",
       server.address("/missing"),
       false,
       COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
       {"/missing"},
       RGB(0xAA, 0x00, 0x00)},
      {"refused",
       refused,
       false,
       COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
       {},
       RGB(0x00, 0x00, 0xFF)},
      {"not loopback",
       "http://192.0.2.1/",
       false,
       COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
       {},
       RGB(0x00, 0x00, 0xFF)},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoubleHarness harness(Json{{"colours",
                                {{{"prefix", server.address("/ok")}, {"rgb", "#12ab34"}},
                                 {{"prefix", server.address("/missing")}, {"rgb", "#aa0000"}},
                                 {{"prefix", refused}, {"rgb", "#00ff00"}}}}});
    auto environment = harness.environment();
    auto controller = harness.controller(environment.get());
    Owned<ICoreWebView2Controller2> controller2;
    controller->QueryInterface(IID_ICoreWebView2Controller2,
                               reinterpret_cast<void**>(controller2.put()));
    ASSERT_TRUE(controller2.get());
    controller2->put_DefaultBackgroundColor({255, 0, 0, 255});
    auto view = harness.web_view(controller.get());
    NavigationRecorder recorder(view.get());
    ASSERT_EQ(view->Navigate(wide(c.address).c_str()), S_OK);
    ASSERT_TRUE(harness.pump_until([&] { return recorder.completed > 0; }));
    EXPECT_EQ(recorder.success, c.success);
    EXPECT_EQ(recorder.status, c.status);
    EXPECT_EQ(recorder.events, c.requested.empty() ? failure_events : document_events);
    auto requested = server.requested();
    EXPECT_EQ(
        std::vector<std::string>(requested.begin() + static_cast<ptrdiff_t>(seen), requested.end()),
        c.requested);
    seen = requested.size();
    harness.pump_for(50);
    EXPECT_EQ(colour_at_centre(harness.view_window()), c.colour);
  }
}

// WebView2's order around a new document, and what a navigation within the
// document (a #hash, pushState) raises: the address and the history only.
TEST(Navigation, ContentLoadingAndHistoryComeInTheRuntimesOrder) {
  DoubleHarness harness;
  auto environment = harness.environment();
  auto controller = harness.controller(environment.get());
  auto view = harness.web_view(controller.get());
  std::vector<std::string> events;
  EventRegistrationToken token;
  view->add_SourceChanged(
      handler<ICoreWebView2SourceChangedEventHandler, ICoreWebView2*,
              ICoreWebView2SourceChangedEventArgs*>(
          IID_ICoreWebView2SourceChangedEventHandler,
          [&](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs* args) {
            BOOL fresh = FALSE;
            args->get_IsNewDocument(&fresh);
            events.push_back(fresh ? "SourceChanged(new)" : "SourceChanged(same)");
            return S_OK;
          })
          .get(),
      &token);
  view->add_ContentLoading(handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                                   ICoreWebView2ContentLoadingEventArgs*>(
                               IID_ICoreWebView2ContentLoadingEventHandler,
                               [&](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                 return events.push_back("ContentLoading"), S_OK;
                               })
                               .get(),
                           &token);
  view->add_HistoryChanged(
      handler<ICoreWebView2HistoryChangedEventHandler, ICoreWebView2*, IUnknown*>(
          IID_ICoreWebView2HistoryChangedEventHandler,
          [&](ICoreWebView2*, IUnknown*) { return events.push_back("HistoryChanged"), S_OK; })
          .get(),
      &token);
  view->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationCompletedEventArgs*>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            return events.push_back("NavigationCompleted"), S_OK;
          })
          .get(),
      &token);
  view->Navigate(L"about:blank");
  ASSERT_TRUE(harness.pump_until(
      [&] { return !events.empty() && events.back() == "NavigationCompleted"; }));
  EXPECT_EQ(events, (std::vector<std::string>{"SourceChanged(new)", "ContentLoading",
                                              "HistoryChanged", "NavigationCompleted"}));
  events.clear();
  harness.append_command(
      {{"op", "same_document"}, {"view", "about:blank"}, {"uri", "about:blank#part"}});
  ASSERT_TRUE(harness.pump_until([&] { return events.size() >= 2; }));
  harness.pump_for(200);
  EXPECT_EQ(events, (std::vector<std::string>{"SourceChanged(same)", "HistoryChanged"}));
  LPWSTR source = nullptr;
  view->get_Source(&source);
  EXPECT_EQ(take(source), L"about:blank#part");
}

// What a view's NavigationStarting handlers saw, one line each:
// "<path> redirected=<0|1> id=<navigation id>".
struct Starting {
  std::vector<std::string> seen;
  std::vector<UINT64> ids;
};

std::string path_of(const std::wstring& uri) {
  auto path = uri.find(L'/', uri.find(L"://") + 3);
  return path == std::wstring::npos ? "/" : std::string(uri.begin() + path, uri.end());
}

// Cancels a navigation as `cancel` says: "none", "first" (the page's own
// NavigationStarting) or "redirect" (the one a redirect raises).
void watch_starting(ICoreWebView2* view, Starting& starting, const std::string& cancel) {
  EventRegistrationToken token;
  view->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [&starting, cancel](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            BOOL redirected = FALSE;
            UINT64 id = 0;
            args->get_Uri(&uri);
            args->get_IsRedirected(&redirected);
            args->get_NavigationId(&id);
            starting.seen.push_back(path_of(take(uri)) + " redirected=" + (redirected ? "1" : "0"));
            starting.ids.push_back(id);
            if ((cancel == "first" && !redirected) || (cancel == "redirect" && redirected))
              args->put_Cancel(TRUE);
            return S_OK;
          })
          .get(),
      &token);
}

struct RedirectCase {
  const char* name;
  const char* cancel;
  const char* to;  // where the page goes, from /first
  std::vector<std::string> starting;
  std::vector<std::string> requested;  // after /first
  bool success;
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  const char* source;  // the view's address at the end
};

// As WebView2: a redirect raises NavigationStarting again for the redirected
// address, with IsRedirected and the same navigation id, before that address
// is asked; a handler's Cancel there, as at the first one, leaves the old
// document in place. The page's own navigations (the navigate command) come
// the same way.
TEST(Navigation, ARedirectRaisesNavigationStartingAgainAndHonoursItsCancel) {
  LoopbackServer server({{"/first", {200, "first"}},
                         {"/hop", {302, "", "/twice"}},
                         {"/twice", {302, "", "landed?x=1"}},
                         {"/landed?x=1", {200, "landed"}}});
  const RedirectCase cases[] = {
      {"followed",
       "none",
       "/hop",
       {"/hop redirected=0", "/twice redirected=1", "/landed?x=1 redirected=1"},
       {"/hop", "/twice", "/landed?x=1"},
       true,
       COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
       "/landed?x=1"},
      {"cancelled at the redirect",
       "redirect",
       "/hop",
       {"/hop redirected=0", "/twice redirected=1"},
       {"/hop"},
       false,
       COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
       "/first"},
      {"cancelled at the start",
       "first",
       "/landed?x=1",
       {"/landed?x=1 redirected=0"},
       {},
       false,
       COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
       "/first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoubleHarness harness;
    auto environment = harness.environment();
    auto controller = harness.controller(environment.get());
    auto view = harness.web_view(controller.get());
    NavigationRecorder recorder(view.get());
    ASSERT_EQ(view->Navigate(wide(server.address("/first")).c_str()), S_OK);
    ASSERT_TRUE(harness.pump_until([&] { return recorder.completed == 1; }));
    const size_t asked_before = server.requested().size();
    Starting starting;
    watch_starting(view.get(), starting, c.cancel);
    recorder.events.clear();
    harness.append_command(
        {{"op", "navigate"}, {"view", server.address("/first")}, {"uri", server.address(c.to)}});
    ASSERT_TRUE(harness.pump_until([&] { return recorder.completed == 2; }));
    harness.pump_for(100);
    EXPECT_EQ(starting.seen, c.starting);
    for (UINT64 id : starting.ids) EXPECT_EQ(id, starting.ids.front());
    auto requested = server.requested();
    EXPECT_EQ(std::vector<std::string>(requested.begin() + static_cast<ptrdiff_t>(asked_before),
                                       requested.end()),
              c.requested);
    EXPECT_EQ(recorder.success, c.success);
    EXPECT_EQ(recorder.status, c.status);
    const bool document = c.success;
    EXPECT_EQ(std::ranges::count(recorder.events, "SourceChanged"), document ? 1 : 0);
    LPWSTR source = nullptr;
    view->get_Source(&source);
    EXPECT_EQ(path_of(take(source)), c.source);
    EXPECT_TRUE(harness.log_where("event", "violation").empty());
  }
}

}  // namespace
}  // namespace corvel::webview2_double_test
