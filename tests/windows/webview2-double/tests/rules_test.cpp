// The WebView2 rules the double enforces, and the command file through which
// a test acts as the page.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "double_harness.h"
#include "navigation_recorder.h"
#include "test_com.h"

namespace corvel::webview2_double_test {
namespace {

struct Fixture {
  DoubleHarness& harness;
  ICoreWebView2Controller* controller;
  ICoreWebView2* view;
  ICoreWebView2Settings* settings;
};

struct RuleCase {
  const char* name;
  std::function<void(Fixture&)> act;
  std::set<std::string> violations;
};

const RuleCase rule_cases[] = {
    {"by the rules",
     [](Fixture& f) {
       bool registered = false;
       f.view->AddScriptToExecuteOnDocumentCreated(
           L"window.a = 1;",
           handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                   LPCWSTR>(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            [&](HRESULT, LPCWSTR) { return registered = true, S_OK; })
               .get());
       f.harness.pump_until([&] { return registered; });
       f.view->Navigate(L"about:blank");
     },
     {}},
    {"web messaging turned off",
     [](Fixture& f) {
       f.settings->put_IsWebMessageEnabled(FALSE);
       f.view->Navigate(L"about:blank");
     },
     {"web_messaging_disabled_at_navigation"}},
    {"document script not yet registered",
     [](Fixture& f) {
       f.view->AddScriptToExecuteOnDocumentCreated(L"window.a = 1;", nullptr);
       f.view->Navigate(L"about:blank");
     },
     {"navigation_before_document_script"}},
    {"call after Close",
     [](Fixture& f) {
       f.controller->Close();
       EXPECT_EQ(f.view->Navigate(L"about:blank"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
     },
     {"call_after_close"}},
};

TEST(Rules, BrokenRulesAreLoggedAsViolations) {
  for (const auto& c : rule_cases) {
    SCOPED_TRACE(c.name);
    DoubleHarness harness;
    auto environment = harness.environment();
    auto controller = harness.controller(environment.get());
    auto view = harness.web_view(controller.get());
    Owned<ICoreWebView2Settings> settings;
    view->get_Settings(settings.put());
    Fixture fixture{harness, controller.get(), view.get(), settings.get()};
    c.act(fixture);
    harness.pump_for(200);
    std::set<std::string> violations;
    for (auto& line : harness.log_where("event", "violation")) violations.insert(line["rule"]);
    EXPECT_EQ(violations, c.violations);
  }
}

// Close lets every handler go (the runtime calls none after it), and an
// add_ after it is refused as any other call is.
TEST(Rules, CloseReleasesTheHandlersAndTakesNoNewOnes) {
  DoubleHarness harness;
  auto environment = harness.environment();
  auto controller = harness.controller(environment.get());
  auto view = harness.web_view(controller.get());
  NavigationRecorder recorder(view.get());
  controller->Close();
  auto released = harness.log_where("event", "handlers_released");
  ASSERT_EQ(released.size(), 2u);      // the controller's, then the view's
  EXPECT_EQ(released[1]["count"], 4);  // the recorder's
  EventRegistrationToken token;
  EXPECT_EQ(view->add_ProcessFailed(
                handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                        ICoreWebView2ProcessFailedEventArgs*>(
                    IID_ICoreWebView2ProcessFailedEventHandler,
                    [](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) { return S_OK; })
                    .get(),
                &token),
            HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(harness.log_where("event", "violation").size(), 1u);
}

// ProcessFailed on command, with its kind and reason; the renderer's exit
// takes the document until Reload, the browser's takes the view and its
// controller (the WebView is closed); a frame's renderer and the GPU process
// leave both as they were.
struct FailureCase {
  const char* kind;
  COREWEBVIEW2_PROCESS_FAILED_KIND expected;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason;
  HRESULT reload;
  const char* reason_given = nullptr;  // the command's own reason, if any
};

constexpr HRESULT closed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

const FailureCase failure_cases[] = {
    {"render_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
     COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, S_OK},
    {"render_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
     COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY, S_OK, "out_of_memory"},
    {"render_unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
     COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, S_OK},
    {"frame_render_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
     COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, S_OK},
    {"gpu_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
     COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, S_OK},
    {"browser_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
     COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, closed},
};

TEST(Commands, ProcessFailedIsRaisedOnCommand) {
  for (const auto& c : failure_cases) {
    SCOPED_TRACE(c.kind);
    DoubleHarness harness;
    auto environment = harness.environment();
    auto controller = harness.controller(environment.get());
    auto view = harness.web_view(controller.get());
    NavigationRecorder recorder(view.get());
    view->Navigate(L"about:blank");
    ASSERT_TRUE(harness.pump_until([&] { return recorder.completed > 0; }));
    int raised = 0;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
    EventRegistrationToken token;
    view->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                ICoreWebView2ProcessFailedEventArgs*>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              ++raised;
              args->get_ProcessFailedKind(&kind);
              Owned<ICoreWebView2ProcessFailedEventArgs2> args2;
              if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                                 reinterpret_cast<void**>(args2.put()))))
                args2->get_Reason(&reason);
              return S_OK;
            })
            .get(),
        &token);
    Json command = {{"op", "process_failed"}, {"view", "about:"}, {"kind", c.kind}};
    if (c.reason_given) command["reason"] = c.reason_given;
    harness.append_command(command);
    ASSERT_TRUE(harness.pump_until([&] { return raised > 0; }));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(kind, c.expected);
    EXPECT_EQ(reason, c.reason);
    // The controller goes with a closed WebView, and stays with any other.
    EXPECT_EQ(controller->put_IsVisible(TRUE), SUCCEEDED(c.reload) ? S_OK : closed);
    const int before = recorder.completed;
    EXPECT_EQ(view->Reload(), c.reload);
    if (SUCCEEDED(c.reload)) {
      EXPECT_TRUE(harness.pump_until([&] { return recorder.completed > before; }));
    }
    EXPECT_TRUE(harness.log_where("event", "violation").empty());
  }
}

// The browser serves every view of the program: its end is told to each of
// them and closes them all; a new environment then makes a working view.
TEST(Commands, ABrowserThatEndedClosesEveryViewItServed) {
  DoubleHarness harness;
  auto environment = harness.environment();
  auto first = harness.controller(environment.get());
  auto second = harness.controller(environment.get());
  int told = 0;
  std::vector<Owned<ICoreWebView2>> views;
  for (auto* controller : {first.get(), second.get()}) {
    views.push_back(harness.web_view(controller));
    EventRegistrationToken token;
    views.back()->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                ICoreWebView2ProcessFailedEventArgs*>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              args->get_ProcessFailedKind(&kind);
              if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) ++told;
              return S_OK;
            })
            .get(),
        &token);
  }
  NavigationRecorder recorder(views[0].get());
  views[0]->Navigate(L"about:blank");
  ASSERT_TRUE(harness.pump_until([&] { return recorder.completed > 0; }));
  // Named by the first view's address alone, as a test names its target.
  harness.append_command(
      {{"op", "process_failed"}, {"view", "about:"}, {"kind", "browser_exited"}});
  ASSERT_TRUE(harness.pump_until([&] { return told == 2; }));
  for (auto* controller : {first.get(), second.get()})
    EXPECT_EQ(controller->put_IsVisible(TRUE), closed);
  for (auto& view : views) EXPECT_EQ(view->Navigate(L"about:blank"), closed);
  EXPECT_EQ(harness.log_where("event", "browser_gone").size(), 2u);

  auto again = harness.environment();
  auto controller = harness.controller(again.get());
  auto view = harness.web_view(controller.get());
  NavigationRecorder renewed(view.get());
  EXPECT_EQ(view->Navigate(L"about:blank"), S_OK);
  EXPECT_TRUE(harness.pump_until([&] { return renewed.completed > 0; }));
  EXPECT_TRUE(harness.log_where("event", "violation").empty());
}

// What an environment's completion gets.
HRESULT environment_result(DoubleHarness& harness) {
  HRESULT result = E_PENDING;
  auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                      ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [&](HRESULT given, ICoreWebView2Environment*) { return result = given, S_OK; });
  if (FAILED(harness.create_environment(done.get()))) return E_UNEXPECTED;
  harness.pump_until([&] { return result != E_PENDING; });
  return result;
}

// The errors of environment creation the shell must handle.
TEST(Rules, AnUnwritableUserDataFolderIsRefused) {
  DoubleHarness harness;
  std::ofstream(harness.user_data_folder()) << "a file where the folder would be";
  EXPECT_EQ(environment_result(harness), E_ACCESSDENIED);
}

TEST(Rules, ABrowserOnTheSameFolderMustHaveBeenAskedTheSame) {
  DoubleHarness harness;
  const wchar_t* variable = L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
  SetEnvironmentVariableW(variable, L"--disable-features=msWebOOUI");
  EXPECT_EQ(environment_result(harness), S_OK);
  EXPECT_EQ(environment_result(harness), S_OK);
  SetEnvironmentVariableW(variable, L"--lang=de");
  EXPECT_EQ(environment_result(harness), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  SetEnvironmentVariableW(variable, nullptr);
  EXPECT_EQ(harness.log_where("event", "options_differ").size(), 1u);
}

TEST(Rules, PostWebMessageAsJsonTakesOnlyJson) {
  DoubleHarness harness;
  auto environment = harness.environment();
  auto controller = harness.controller(environment.get());
  auto view = harness.web_view(controller.get());
  EXPECT_EQ(view->PostWebMessageAsJson(L"{\"id\":1}"), S_OK);
  EXPECT_EQ(view->PostWebMessageAsJson(L"{id:1"), E_INVALIDARG);
  auto violations = harness.log_where("event", "violation");
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0]["rule"], "invalid_web_message_json");
}

// Counts each RasterizationScaleChanged of `scaled` into `changed`.
void count_scale_changes(ICoreWebView2Controller3* scaled, int& changed) {
  EventRegistrationToken token;
  scaled->add_RasterizationScaleChanged(
      handler<ICoreWebView2RasterizationScaleChangedEventHandler, ICoreWebView2Controller*,
              IUnknown*>(
          IID_ICoreWebView2RasterizationScaleChangedEventHandler,
          [&changed](ICoreWebView2Controller*, IUnknown*) { return ++changed, S_OK; })
          .get(),
      &token);
}

TEST(Rules, ZoomStaysInTheBrowsersRangeAndTheScaleStartsAtTheMonitors) {
  DoubleHarness harness;
  auto environment = harness.environment();
  auto controller = harness.controller(environment.get());
  double zoom = 0;
  controller->put_ZoomFactor(9.0);
  controller->get_ZoomFactor(&zoom);
  EXPECT_EQ(zoom, 5.0);
  controller->put_ZoomFactor(0.1);
  controller->get_ZoomFactor(&zoom);
  EXPECT_EQ(zoom, 0.25);
  Owned<ICoreWebView2Controller3> scaled;
  ASSERT_TRUE(SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller3,
                                                   reinterpret_cast<void**>(scaled.put()))));
  double scale = 0;
  scaled->get_RasterizationScale(&scale);
  EXPECT_EQ(scale, GetDpiForWindow(harness.window()) / 96.0);
  int changed = 0;
  count_scale_changes(scaled.get(), changed);
  scaled->put_RasterizationScale(scale * 2);
  EXPECT_TRUE(harness.pump_until([&] { return changed == 1; }));
}

// A monitor that changes its scale changes the view's only while the host
// lets the browser detect it; a host that said no (as the shell does, which
// sets the scale itself) keeps what it set.
TEST(Rules, AMonitorScaleChangeIsFollowedOnlyWhileTheHostLetsIt) {
  for (const BOOL detect : {TRUE, FALSE}) {
    SCOPED_TRACE(detect ? "detecting" : "not detecting");
    DoubleHarness harness;
    auto environment = harness.environment();
    auto controller = harness.controller(environment.get());
    auto view = harness.web_view(controller.get());
    NavigationRecorder recorder(view.get());
    view->Navigate(L"about:blank");
    ASSERT_TRUE(harness.pump_until([&] { return recorder.completed > 0; }));
    Owned<ICoreWebView2Controller3> scaled;
    ASSERT_TRUE(SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller3,
                                                     reinterpret_cast<void**>(scaled.put()))));
    scaled->put_ShouldDetectMonitorScaleChanges(detect);
    double before = 0;
    scaled->get_RasterizationScale(&before);
    int changed = 0;
    count_scale_changes(scaled.get(), changed);
    harness.append_command({{"op", "monitor_scale"}, {"view", "about:"}, {"scale", before * 2}});
    ASSERT_TRUE(
        harness.pump_until([&] { return !harness.log_where("event", "monitor_scale").empty(); }));
    if (detect) {
      EXPECT_TRUE(harness.pump_until([&] { return changed == 1; }));
    }
    double after = 0;
    scaled->get_RasterizationScale(&after);
    EXPECT_EQ(after, detect ? before * 2 : before);
    EXPECT_EQ(changed, detect ? 1 : 0);
  }
}

// A handler that runs a message loop of its own gets nothing of the
// browser's inside it: what is due waits until the handler returns.
TEST(Rules, NothingArrivesInsideAHandlersOwnMessageLoop) {
  DoubleHarness harness;
  auto environment = harness.environment();
  auto controller = harness.controller(environment.get());
  auto view = harness.web_view(controller.get());
  bool in_handler = false;
  bool script_answered_inside = false;
  int answers = 0;
  EventRegistrationToken token;
  view->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationCompletedEventArgs*>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [&](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs*) {
            sender->ExecuteScript(
                L"1", handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                          IID_ICoreWebView2ExecuteScriptCompletedHandler,
                          [&](HRESULT, LPCWSTR) {
                            script_answered_inside |= in_handler;
                            return ++answers, S_OK;
                          })
                          .get());
            // As a modal dialog would: the thread's messages, timers included.
            in_handler = true;
            harness.pump_for(300);
            in_handler = false;
            return S_OK;
          })
          .get(),
      &token);
  view->Navigate(L"about:blank");
  EXPECT_TRUE(harness.pump_until([&] { return answers == 1; }));
  EXPECT_FALSE(script_answered_inside);
  auto violations = harness.log_where("event", "violation");
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0]["rule"], "event_in_nested_loop");
}

// A page's message as the test's command delivers it: the source is the
// sender's, and TryGetWebMessageAsString answers only for strings.
struct MessageCase {
  const char* json;
  HRESULT as_string;
  const wchar_t* string;
};

const MessageCase message_cases[] = {
    {R"({"corvel_bridge":true,"id":7})", E_INVALIDARG, L""},
    {R"("plain text")", S_OK, L"plain text"},
};

struct Received {
  std::wstring source;
  std::wstring json;
  HRESULT as_string = S_FALSE;
  std::wstring string;
};

TEST(Commands, WebMessagesReachTheHandlerWithTheirSource) {
  DoubleHarness harness;
  auto environment = harness.environment();
  auto controller = harness.controller(environment.get());
  auto view = harness.web_view(controller.get());
  NavigationRecorder recorder(view.get());
  view->Navigate(L"about:blank");
  ASSERT_TRUE(harness.pump_until([&] { return recorder.completed > 0; }));
  std::vector<Received> received;
  EventRegistrationToken token;
  view->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
              ICoreWebView2WebMessageReceivedEventArgs*>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
            Received r;
            LPWSTR text = nullptr;
            args->get_Source(&text);
            r.source = take(text);
            args->get_WebMessageAsJson(&text);
            r.json = take(text);
            text = nullptr;
            r.as_string = args->TryGetWebMessageAsString(&text);
            r.string = take(text);
            received.push_back(r);
            // As the bridge answers, read back from the log.
            return sender->PostWebMessageAsJson(L"{\"answer\":1}");
          })
          .get(),
      &token);

  // A view showing something else gets nothing.
  harness.append_command({{"op", "web_message"},
                          {"view", "https://corvel.localhost/"},
                          {"source", "https://corvel.localhost/x"},
                          {"json", "1"}});
  for (const auto& c : message_cases)
    harness.append_command({{"op", "web_message"},
                            {"view", "about:"},
                            {"source", "https://remote.example/page"},
                            {"json", c.json}});
  ASSERT_TRUE(harness.pump_until([&] { return received.size() >= std::size(message_cases); }));
  harness.pump_for(200);
  ASSERT_EQ(received.size(), std::size(message_cases));
  for (size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(message_cases[i].json);
    EXPECT_EQ(received[i].source, L"https://remote.example/page");
    std::string json(message_cases[i].json);
    EXPECT_EQ(received[i].json, std::wstring(json.begin(), json.end()));
    EXPECT_EQ(received[i].as_string, message_cases[i].as_string);
    EXPECT_EQ(received[i].string, message_cases[i].string);
  }
  auto posted = harness.log_where("call", "PostWebMessageAsJson");
  ASSERT_EQ(posted.size(), std::size(message_cases));
  EXPECT_EQ(posted[0]["json"], "{\"answer\":1}");
  EXPECT_EQ(posted[0]["uri"], "about:blank");
}

}  // namespace
}  // namespace corvel::webview2_double_test
