#include "window_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_windows/loading_window.h"
#include "app_windows/startup_error.h"
#include "app_windows/text_scale.h"
#include "backend/backend_state.h"
#include "fake_shell.h"
#include "platform/process.h"
#include "platform/text_scale.h"
#include "support/stand_ins.h"

namespace corvel {
namespace {

using shell::CloseRequested;
using shell::Destroyed;
using shell::FocusChanged;
using shell::Moved;
using shell::Resized;
using shell::WebViewFailed;
using shell::WindowEvent;
using testing::FakeApp;

// A window definition that differs from the defaults in its label only.
shell::WindowSettings labelled(std::string label) {
  shell::WindowSettings settings;
  settings.label = std::move(label);
  return settings;
}

struct NamedEvent {
  std::string name;
  WindowEvent event;
};

const std::vector<NamedEvent> kAllEvents = {
    {"resized", Resized{{800, 600}}},      {"moved", Moved{{10, 20}}},
    {"close requested", CloseRequested{}}, {"destroyed", Destroyed{}},
    {"focus gained", FocusChanged{true}},  {"focus lost", FocusChanged{false}},
};

// A running backend stand-in: this test program itself, listing no tests.
platform::ChildProcess start_child() {
  auto child = test::start_listing_no_tests();
  if (!child) throw std::runtime_error(child.error().message);
  return std::move(*child);
}

// An app with both windows and a launched backend in its state registry.
struct Fixture {
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<testing::FakeWindow> main = app->add_window(labelled("main"));
  std::shared_ptr<BackendState> backend = std::make_shared<BackendState>();

  Fixture() {
    backend->slot = start_child();
    app->state().manage(backend);
  }
  ~Fixture() {
    if (backend->slot) {
      backend->slot->wait_for_exit(std::chrono::seconds(30));
      backend->slot->close();
    }
  }
  bool backend_stopped() {
    std::lock_guard lock(backend->lock);
    return !backend->slot;
  }
};

std::vector<std::string> text_scale_log(const std::string& label) {
  auto text = text_scale_text(text_scale_factor(platform::read_text_scale_percent()));
  return {label + ".zoom " + text,
          label + ".eval document.documentElement.style.setProperty('--sys-text-scale','" + text +
              "')"};
}

// One app and one backend for the whole table: the first event that acts is
// the one named in the first failure.
TEST(WindowEvents, OtherWindowsChangeNothing) {
  Fixture f;
  for (std::string label : {"splash", "Main", "MAIN", "main2", "mai", " main", ""}) {
    auto window = f.app->add_window(labelled(label));
    for (const auto& e : kAllEvents) {
      on_window_event(window, e.event);
      EXPECT_TRUE(f.app->log.entries().empty()) << "'" << label << "' " << e.name;
      EXPECT_FALSE(f.backend_stopped()) << "'" << label << "' " << e.name;
    }
  }
}

TEST(WindowEvents, MainWindowIgnoresOtherEvents) {
  Fixture f;
  for (const auto& e : kAllEvents) {
    if (e.name == "destroyed" || e.name == "focus gained") continue;
    on_window_event(f.main, e.event);
    EXPECT_TRUE(f.app->log.entries().empty()) << e.name;
    EXPECT_FALSE(f.backend_stopped()) << e.name;
  }
}

TEST(WindowEvents, MainWindowDestroyedStopsTheBackend) {
  Fixture f;
  on_window_event(f.main, Destroyed{});
  EXPECT_TRUE(f.backend_stopped());
  EXPECT_TRUE(f.app->log.entries().empty());
}

TEST(WindowEvents, DestroyedWithoutBackendReturns) {
  auto app = std::make_shared<FakeApp>();
  auto main = app->add_window(labelled("main"));
  on_window_event(main, Destroyed{});
  EXPECT_TRUE(app->log.entries().empty());
}

TEST(WindowEvents, MainWindowFocusReappliesTheTextScaleEachTime) {
  Fixture f;
  on_window_event(f.main, FocusChanged{true});
  on_window_event(f.main, FocusChanged{true});
  auto once = text_scale_log("main");
  std::vector<std::string> expected = once;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(f.app->log.entries(), expected);
  EXPECT_FALSE(f.backend_stopped());
}

// The scale goes to the window registered as "main", looked up afresh: a
// handle that outlived its registration gets nothing.
TEST(WindowEvents, FocusWhenNoMainIsRegisteredDoesNothing) {
  Fixture f;
  f.app->remove_window("main");
  on_window_event(f.main, FocusChanged{true});
  EXPECT_TRUE(f.app->log.entries().empty());
}

// Without its web view the loading window cannot say anything: the run ends
// as when the window shell fails. Other windows' creation reports their own.
TEST(WindowEvents, LoadingWindowWithoutWebViewEndsTheRun) {
  Fixture f;
  auto splash = f.app->add_window(loading_window_settings());
  const WebViewFailed failure{
      "WebView2: CreateCoreWebView2Controller: Access is denied. (0x80070005)"};
  on_window_event(f.main, failure);
  EXPECT_TRUE(f.app->log.entries().empty());
  on_window_event(splash, failure);
  EXPECT_EQ(f.app->log.entries(),
            std::vector<std::string>{"exit " + std::to_string(window_shell_failed_status)});
  EXPECT_FALSE(f.backend_stopped());  // the run's end stops it
}

// A main window whose view could not be made again once its browser ended
// shows nothing for good: the run ends in the same way.
TEST(WindowEvents, MainWindowWithoutANewWebViewEndsTheRun) {
  Fixture f;
  on_window_event(f.main, WebViewFailed{"a new web view after the browser ended: "
                                        "WebView2: CreateCoreWebView2Controller: (0x80004005)",
                                        true});
  EXPECT_EQ(f.app->log.entries(),
            std::vector<std::string>{"exit " + std::to_string(window_shell_failed_status)});
  EXPECT_FALSE(f.backend_stopped());  // the run's end stops it
}

}  // namespace
}  // namespace corvel
