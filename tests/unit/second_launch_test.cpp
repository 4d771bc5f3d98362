// What the running instance does for a second launch, at each stage of its
// start-up.
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "instance/second_launch.h"

namespace corvel {
namespace {

using testing::FakeApp;
using Entries = std::vector<std::string>;

shell::WindowSettings window(const char* label, bool visible = true) {
  shell::WindowSettings settings;
  settings.label = label;
  settings.visible = visible;
  return settings;
}

class SecondLaunch : public ::testing::Test {
 protected:
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  void launch(std::string activation_token = {}) {
    on_second_launch(app, {"/opt/Corvel", "--ignored"}, "/somewhere", std::move(activation_token));
  }
};

TEST_F(SecondLaunch, LoadingWindowAloneIsRestoredThenFocused) {
  auto splash = app->add_window(window("splash"));
  splash->minimized = true;
  launch();
  EXPECT_EQ(app->log.entries(), (Entries{"splash.unminimize", "splash.set_focus"}));
  EXPECT_FALSE(splash->minimized);
}

TEST_F(SecondLaunch, MainWindowTakesPrecedenceAndTheLoadingWindowIsLeftAlone) {
  app->add_window(window("splash"));
  app->add_window(window("main"));
  launch();
  EXPECT_EQ(app->log.entries(), (Entries{"main.unminimize", "main.set_focus"}));
}

// The main window exists but is not revealed yet: it is asked, never shown.
TEST_F(SecondLaunch, HiddenMainWindowIsNotShown) {
  app->add_window(window("splash"));
  auto main = app->add_window(window("main", false));
  launch();
  EXPECT_EQ(app->log.entries(), (Entries{"main.unminimize", "main.set_focus"}));
  EXPECT_FALSE(main->visible);
}

// The desktop's token must reach the window before the request it is for.
TEST_F(SecondLaunch, TheLaunchsActivationTokenGoesToTheWindowBeforeTheFocus) {
  for (const char* first : {"main", "splash"}) {
    SCOPED_TRACE(first);
    app = std::make_shared<FakeApp>();
    app->add_window(window(first));
    launch("weston-7b9c_TIME1234");
    const std::string label = first;
    EXPECT_EQ(app->log.entries(), (Entries{label + ".set_activation_token weston-7b9c_TIME1234",
                                           label + ".unminimize", label + ".set_focus"}));
  }
}

TEST_F(SecondLaunch, FailedRequestsAreIgnoredAndGoNoFurther) {
  auto main = app->add_window(window("main"));
  app->add_window(window("splash"));
  main->requests_fail = true;
  launch("token");
  EXPECT_EQ(app->log.entries(),
            (Entries{"main.set_activation_token token", "main.unminimize", "main.set_focus"}));
}

TEST_F(SecondLaunch, NoWindowNoRequest) {
  app->add_window(window("Main"));  // labels compare byte for byte
  launch();
  EXPECT_TRUE(app->log.entries().empty());
}

}  // namespace
}  // namespace corvel
