// The double answers only through the caller's message loop, fails as its
// config says, and counts at unload what its callers still hold.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "double_harness.h"
#include "test_com.h"

namespace corvel::webview2_double_test {
namespace {

// Each asynchronous call, given a view to call on and a counter its
// completion handler bumps.
struct AsyncCall {
  const char* name;
  std::function<HRESULT(DoubleHarness&, ICoreWebView2Environment*, ICoreWebView2*, int&)> start;
};

const AsyncCall async_calls[] = {
    {"CreateCoreWebView2EnvironmentWithOptions",
     [](DoubleHarness& harness, ICoreWebView2Environment*, ICoreWebView2*, int& calls) {
       return harness.create_environment(
           handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                   ICoreWebView2Environment*>(
               IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
               [&calls](HRESULT, ICoreWebView2Environment*) { return ++calls, S_OK; })
               .get());
     }},
    {"CreateCoreWebView2Controller",
     [](DoubleHarness& harness, ICoreWebView2Environment* environment, ICoreWebView2*, int& calls) {
       return environment->CreateCoreWebView2Controller(
           harness.window(),
           handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                   ICoreWebView2Controller*>(
               IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
               [&calls](HRESULT, ICoreWebView2Controller*) { return ++calls, S_OK; })
               .get());
     }},
    {"AddScriptToExecuteOnDocumentCreated",
     [](DoubleHarness&, ICoreWebView2Environment*, ICoreWebView2* view, int& calls) {
       return view->AddScriptToExecuteOnDocumentCreated(
           L"window.x = 1;",
           handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                   LPCWSTR>(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            [&calls](HRESULT, LPCWSTR) { return ++calls, S_OK; })
               .get());
     }},
    {"ExecuteScript",
     [](DoubleHarness&, ICoreWebView2Environment*, ICoreWebView2* view, int& calls) {
       return view->ExecuteScript(
           L"1 + 1", handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                         IID_ICoreWebView2ExecuteScriptCompletedHandler,
                         [&calls](HRESULT, LPCWSTR result) {
                           // WebView2 reports a script's result as JSON.
                           EXPECT_STREQ(result, L"null");
                           return ++calls, S_OK;
                         })
                         .get());
     }},
    {"Navigate (NavigationStarting)",
     [](DoubleHarness&, ICoreWebView2Environment*, ICoreWebView2* view, int& calls) {
       EventRegistrationToken token;
       view->add_NavigationStarting(
           handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                   ICoreWebView2NavigationStartingEventArgs*>(
               IID_ICoreWebView2NavigationStartingEventHandler,
               [&calls](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) {
                 return ++calls, S_OK;
               })
               .get(),
           &token);
       return view->Navigate(L"about:blank");
     }},
};

TEST(Completions, ComeOnlyThroughTheMessageLoop) {
  DoubleHarness harness;
  auto environment = harness.environment();
  ASSERT_TRUE(environment.get());
  auto controller = harness.controller(environment.get());
  ASSERT_TRUE(controller.get());
  auto view = harness.web_view(controller.get());
  for (const auto& call : async_calls) {
    SCOPED_TRACE(call.name);
    int calls = 0;
    ASSERT_EQ(call.start(harness, environment.get(), view.get(), calls), S_OK);
    EXPECT_EQ(calls, 0) << "answered inside the call";
    EXPECT_TRUE(harness.pump_until([&] { return calls > 0; }));
    harness.pump_for(100);
    EXPECT_EQ(calls, 1);
  }
}

// What each configured failure looks like to the caller of the export and
// to the completion handlers.
struct Failure {
  const char* name;
  Json fail;
  HRESULT call_result;
  HRESULT environment_result;  // S_FALSE: never called
  HRESULT controller_result;   // S_FALSE: never called
};

const Failure failures[] = {
    {"none", Json::object(), S_OK, S_OK, S_OK},
    {"create_call", {{"create_call", "0x80070005"}}, E_ACCESSDENIED, S_FALSE, S_FALSE},
    {"environment", {{"environment", "0x80070005"}}, S_OK, E_ACCESSDENIED, S_FALSE},
    {"controller", {{"controller", "0x80004005"}}, S_OK, S_OK, E_FAIL},
    {"controller_never", {{"controller_never", true}}, S_OK, S_OK, S_FALSE},
};

TEST(Failures, CompleteAsConfigured) {
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    DoubleHarness harness(Json{{"fail", failure.fail}});
    HRESULT environment_result = S_FALSE;
    Owned<ICoreWebView2Environment> environment;
    auto environment_done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    HRESULT, ICoreWebView2Environment*>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&](HRESULT result, ICoreWebView2Environment* made) {
          environment_result = result;
          EXPECT_EQ(made != nullptr, SUCCEEDED(result));
          if (made) made->AddRef();
          *environment.put() = made;
          return S_OK;
        });
    EXPECT_EQ(harness.create_environment(environment_done.get()), failure.call_result);
    harness.pump_for(300);
    EXPECT_EQ(environment_result, failure.environment_result);
    if (!environment.get()) continue;

    HRESULT controller_result = S_FALSE;
    auto controller_done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT, ICoreWebView2Controller*>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [&](HRESULT result, ICoreWebView2Controller* made) {
          controller_result = result;
          EXPECT_EQ(made != nullptr, SUCCEEDED(result));
          return S_OK;
        });
    EXPECT_EQ(environment->CreateCoreWebView2Controller(harness.window(), controller_done.get()),
              S_OK);
    harness.pump_for(300);
    EXPECT_EQ(controller_result, failure.controller_result);
  }
}

// A parent window destroyed while the browser makes the controller, or
// after: as WebView2, the completion fails with E_ABORT, or the controller
// closes, and neither is the caller's fault.
TEST(Failures, AParentWindowThatGoesTakesItsControllerAlong) {
  for (bool before_completion : {true, false}) {
    SCOPED_TRACE(before_completion ? "before the completion" : "after the completion");
    DoubleHarness harness;
    auto environment = harness.environment();
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100,
                                  harness.window(), nullptr, nullptr, nullptr);
    HRESULT result = S_FALSE;
    Owned<ICoreWebView2Controller> controller;
    auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                        ICoreWebView2Controller*>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [&](HRESULT hr, ICoreWebView2Controller* made) {
          result = hr;
          if (made) made->AddRef();
          *controller.put() = made;
          return S_OK;
        });
    ASSERT_EQ(environment->CreateCoreWebView2Controller(parent, done.get()), S_OK);
    if (before_completion) DestroyWindow(parent);
    ASSERT_TRUE(harness.pump_until([&] { return result != S_FALSE; }));
    if (before_completion) {
      EXPECT_EQ(result, E_ABORT);
      EXPECT_EQ(controller.get(), nullptr);
    } else {
      ASSERT_EQ(result, S_OK);
      EXPECT_EQ(controller->put_IsVisible(TRUE), S_OK);
      DestroyWindow(parent);
      EXPECT_EQ(controller->put_IsVisible(TRUE), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    }
    EXPECT_TRUE(harness.log_where("event", "violation").empty());
  }
}

// The exit line counts the double's objects that are still referenced.
struct Holding {
  const char* name;
  bool keep_view;
  Json live;
};

const Holding holdings[] = {
    {"everything released",
     false,
     {{"controller", 0}, {"environment", 0}, {"settings", 0}, {"view", 0}}},
    {"the web view kept",
     true,
     {{"controller", 0}, {"environment", 1}, {"settings", 1}, {"view", 1}}},
};

TEST(Exit, CountsWhatCallersStillHold) {
  for (const auto& holding : holdings) {
    SCOPED_TRACE(holding.name);
    DoubleHarness harness;
    {
      auto environment = harness.environment();
      ASSERT_TRUE(environment.get());
      auto controller = harness.controller(environment.get());
      ASSERT_TRUE(controller.get());
      auto view = harness.web_view(controller.get());
      Owned<ICoreWebView2Settings> settings;
      view->get_Settings(settings.put());
      view->Navigate(L"about:blank");
      harness.pump_for(300);
      // Never released: the DLL is gone by the time it would be.
      if (holding.keep_view) view.leak();
    }
    harness.unload();
    auto exits = harness.log_where("event", "exit");
    ASSERT_EQ(exits.size(), 1u);
    for (const auto& [kind, count] : holding.live.items())
      EXPECT_EQ(exits[0]["live"][kind], count) << kind;
    EXPECT_EQ(exits[0]["pending_steps"], 0);
  }
}

// wx frees the loader at its exit, before the program's statics release what
// they hold: the double stays, as WebView2's runtime does. In a process of its
// own, since it stays for good.
TEST(Exit, TheDoubleOutlivesTheLoaderBeingFreed) {
  EXPECT_EXIT(
      {
        DoubleHarness harness(Json{{"unloadable", false}});
        auto environment = harness.environment();
        harness.unload();
        bool loaded = GetModuleHandleW(L"WebView2Loader.dll") != nullptr;
        // Released only into code that is still there.
        if (!loaded) std::exit(2);
        environment.reset();
        bool exited = !harness.log_where("event", "exit").empty();
        std::exit(loaded && !exited ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvel::webview2_double_test
