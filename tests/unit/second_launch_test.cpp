// What the running instance does for a second launch, at each stage of its
// start-up.
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "second_launch.h"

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
  void launch() { on_second_launch(app, {"/opt/Corvel", "--ignored"}, "/somewhere"); }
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

TEST_F(SecondLaunch, FailedRequestsAreIgnoredAndGoNoFurther) {
  auto main = app->add_window(window("main"));
  app->add_window(window("splash"));
  main->requests_fail = true;
  launch();
  EXPECT_EQ(app->log.entries(), (Entries{"main.unminimize", "main.set_focus"}));
}

TEST_F(SecondLaunch, NoWindowNoRequest) {
  app->add_window(window("Main"));  // labels compare byte for byte
  launch();
  EXPECT_TRUE(app->log.entries().empty());
}

}  // namespace
}  // namespace corvel
